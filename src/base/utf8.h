// UTF-8 encoding and decoding of code points, for terminals and files that
// speak Unicode. The decoder is strict: overlong forms, surrogates (D800-DFFF)
// and values above 10FFFF are malformed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tamlex::base {

// How many bytes the UTF-8 form of the code point cp takes.
inline size_t Utf8Length(char32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  return cp < 0x10000 ? 3 : 4;
}

// Appends the UTF-8 form of the code point cp to out.
inline void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A character being put together from bytes fed one at a time, so that one
// split between two reads still comes whole.
struct Utf8Decoder {
  uint8_t held[4] = {};  // the sequence so far; after kMalformed, the bytes that made no character
  uint8_t count = 0;
  uint8_t length = 0;  // of the sequence being put together; 0 when none is
};

enum class Utf8Step : uint8_t {
  kMore,       // the byte was taken; the character is not complete yet
  kChar,       // cp is complete
  kMalformed,  // the bytes in held are no character
};

// Feeds one byte. After kMalformed with again set, the byte was not taken (it
// cut the sequence before it short) and is fed again as the start of the next.
Utf8Step Utf8Feed(Utf8Decoder& d, uint8_t byte, char32_t& cp, bool& again);
// True while a sequence is cut off, waiting for more bytes.
inline bool Utf8Pending(const Utf8Decoder& d) { return d.length > 0; }

// Reads the character at pos of s and moves pos past it; false, pos unmoved,
// when the bytes there are malformed or cut short by the end of s.
bool Utf8Next(const std::string& s, size_t& pos, char32_t& cp);

}  // namespace tamlex::base
