// The password hash the host BBS keeps in PasswordCrc: the reflected CRC-32
// (polynomial 0xEDB88320) of the upper-cased password, without the final
// complement of the common CRC-32 (so the complement of the standard value).
#include <array>

#include "base/ascii.h"
#include "formats/users_bbs.h"

using namespace tamlex::base;

namespace tamlex::formats {

namespace {

// Table entry i: i run through eight shift-and-conditional-XOR steps.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

// Runs count bytes through the table-driven CRC, starting from crc.
uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) crc = kCrcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Hash of a password: a to z upper-cased, nothing trimmed.
uint32_t PasswordHash(const std::string& password) {
  uint8_t bytes[255];
  const size_t len = password.size() < sizeof bytes ? password.size() : sizeof bytes;
  for (size_t i = 0; i < len; ++i) bytes[i] = UpperAscii(static_cast<uint8_t>(password[i]));
  return Crc32Update(0xFFFFFFFFu, bytes, static_cast<uint16_t>(len));
}

}  // namespace tamlex::formats
