// The one UTF-8 reader: what it takes whole, what it refuses, and the same
// answers when the bytes come one at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"

using namespace tamlex::base;

namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::vector<char32_t> whole;  // what Utf8Next reads before it stops
  bool complete;                // Utf8Next reads every byte
  std::string fed;              // Feed, byte by byte: a character as 'c', a malformed mark as '?'
};

// The overlong rows spell a character in too many bytes: C1 8D carries the bits of 4D, 'M'. The
// surrogate rows hold D800 and DFFF, and F4 90 80 80 is 110000, one past the highest code point.
// Such a sequence gives one mark for all its bytes, while F8 starts nothing, so it and its four
// continuation bytes give five.
const Utf8Case kCases[] = {
    {"Ascii", "Mx", {U'M', U'x'}, true, "cc"},
    {"TwoBytes", "\xC3\xA9", {0xE9}, true, "c"},
    {"ThreeBytes", "\xE2\x94\x80", {0x2500}, true, "c"},
    {"FourBytes", "\xF0\x9F\x98\x80", {0x1F600}, true, "c"},
    {"Highest", "\xF4\x8F\xBF\xBF", {0x10FFFF}, true, "c"},
    {"OverlongTwo", "\xC1\x8D", {}, false, "?"},
    {"OverlongNul", "\xC0\x80", {}, false, "?"},
    {"OverlongThree", "\xE0\x81\x8D", {}, false, "?"},
    {"OverlongFour", "\xF0\x80\x81\x8D", {}, false, "?"},
    {"SurrogateLow", "\xED\xA0\x80", {}, false, "?"},
    {"SurrogateHigh", "\xED\xBF\xBF", {}, false, "?"},
    {"AboveRange", "\xF4\x90\x80\x80", {}, false, "?"},
    {"LeadF8", "\xF8\x88\x80\x80\x80", {}, false, "?????"},
    {"StrayContinuation", "\x80M", {}, false, "?c"},
    {"CutByAscii", "\xC3M", {}, false, "?c"},
    {"CutByLead", "\xE2\x94\xC3\xA9", {}, false, "?c"},
    {"CutByEnd", "M\xE2\x94", {U'M'}, false, "c"},
};

class Utf8Read : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Read, WholeAndByteByByte) {
  const Utf8Case& c = GetParam();
  std::vector<char32_t> read;
  size_t pos = 0;
  char32_t cp = 0;
  while (pos < c.bytes.size()) {
    const size_t before = pos;
    if (!Utf8Next(c.bytes, pos, cp)) {
      EXPECT_EQ(pos, before) << "a refusal leaves pos where it was";
      break;
    }
    read.push_back(cp);
  }
  EXPECT_EQ(read, c.whole);
  // CutByEnd stops at pos 1 of 3, so it counts as incomplete.
  EXPECT_EQ(pos == c.bytes.size(), c.complete);

  Utf8Decoder d;
  std::string fed;
  for (unsigned char b : c.bytes) {
    bool again = true;
    // The loop runs until Utf8Feed clears the flag. For C3 4D, the M first ends the cut sequence
    // with a mark and is then fed a second time as a character, giving "?c". The round limit also
    // stops a decoder that never clears it.
    for (int rounds = 0; again; ++rounds) {
      ASSERT_LT(rounds, 2) << "a byte is fed again at most once";
      switch (Utf8Feed(d, b, cp, again)) {
        // Nothing is recorded for a sequence still open, so CutByEnd yields only the c of its M.
        case Utf8Step::kMore: break;
        case Utf8Step::kChar: fed += 'c'; break;
        case Utf8Step::kMalformed: fed += '?'; break;
      }
    }
  }
  EXPECT_EQ(fed, c.fed);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Utf8Read, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Read, ReadsBackWhatTheEncoderWrites) {
  // Both sides of each change in length (7F and 80, 7FF and 800, FFFF and 10000), the neighbours
  // of the surrogate gap, and both ends of the range.
  for (char32_t cp : {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                      char32_t{0xD7FF}, char32_t{0xE000}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string s;
    AppendUtf8(s, cp);
    ASSERT_EQ(s.size(), Utf8Length(cp));
    size_t pos = 0;
    char32_t back = 0;
    ASSERT_TRUE(Utf8Next(s, pos, back)) << std::hex << static_cast<uint32_t>(cp);
    EXPECT_EQ(back, cp);
    EXPECT_EQ(pos, s.size());
  }
}

}  // namespace
