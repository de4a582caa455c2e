// Password hash: the table-driven CRC against a bitwise CRC-32 written out
// here, and the upper-casing rule of the password.
#include <gtest/gtest.h>

#include <string>

#include "formats/users_bbs.h"

using namespace tamlex::formats;

namespace {

// Standard CRC-32 (reflected, 0xEDB88320, initial and final complement),
// one bit at a time.
uint32_t BitwiseCrc32(const std::string& s) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : s) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

uint32_t Update(const std::string& s) {
  return Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(s.data()),
                     static_cast<uint16_t>(s.size()));
}

TEST(Crc32Update, ComplementIsTheStandardCrc32) {
  const std::string cases[] = {
      "", "a", "123456789", "The quick brown fox jumps over the lazy dog",
      std::string("\x00\xff\x80\x7f", 4), std::string(255, '\xAA'), std::string(1000, 'z'),
  };
  for (const std::string& s : cases) {
    SCOPED_TRACE(s.substr(0, 20));
    EXPECT_EQ(Update(s) ^ 0xFFFFFFFFu, BitwiseCrc32(s));
  }
  // The published check value of CRC-32 ties both implementations down.
  EXPECT_EQ(Update("123456789"), 0xCBF43926u ^ 0xFFFFFFFFu);
}

TEST(Crc32Update, ContinuesFromAPartialValue) {
  const std::string whole = "PASSWORD";
  const uint32_t part = Update("PASS");
  EXPECT_EQ(Crc32Update(part, reinterpret_cast<const uint8_t*>("WORD"), 4), Update(whole));
}

TEST(PasswordHash, UpperCasesAToZOnlyAndTrimsNothing) {
  struct {
    const char* a;
    const char* b;
    bool same;
  } const cases[] = {
      {"secret", "SECRET", true},
      {"MiXeD 12", "mixed 12", true},
      {"secret ", "secret", false},
      {" secret", "secret", false},
      {"\x84le", "\x8Ele", false},  // accented letters stay as they are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(PasswordHash(c.a) == PasswordHash(c.b), c.same);
  }
  EXPECT_EQ(PasswordHash(""), 0xFFFFFFFFu);
  EXPECT_EQ(PasswordHash("secret"), BitwiseCrc32("SECRET") ^ 0xFFFFFFFFu);
  EXPECT_EQ(PasswordHash("\x84"), BitwiseCrc32("\x84") ^ 0xFFFFFFFFu);
}

}  // namespace
