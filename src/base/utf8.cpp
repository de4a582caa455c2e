#include "base/utf8.h"

namespace tamlex::base {

namespace {

// The length of the sequence a first byte starts; 0 when it starts none.
uint8_t SequenceLength(uint8_t b) {
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

// The smallest code point each length may carry (shorter forms are overlong).
char32_t Minimum(uint8_t length) { return length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000; }

// The code point of a whole sequence; false when it is no character.
bool SequenceValue(const Utf8Decoder& d, char32_t& cp) {
  cp = d.held[0] & (0x7F >> d.length);
  for (uint8_t i = 1; i < d.length; ++i) cp = (cp << 6) | (d.held[i] & 0x3F);
  return cp >= Minimum(d.length) && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

}  // namespace

Utf8Step Utf8Feed(Utf8Decoder& d, uint8_t byte, char32_t& cp, bool& again) {
  again = false;
  if (d.length > 0) {
    if ((byte & 0xC0) != 0x80) {
      d.length = 0;  // held keeps the bytes cut short
      again = true;
      return Utf8Step::kMalformed;
    }
    d.held[d.count++] = byte;
    if (d.count < d.length) return Utf8Step::kMore;
    const bool valid = SequenceValue(d, cp);
    d.length = 0;
    if (!valid) return Utf8Step::kMalformed;
    d.count = 0;
    return Utf8Step::kChar;
  }
  d.count = 0;
  if (byte < 0x80) {
    cp = byte;
    return Utf8Step::kChar;
  }
  d.held[d.count++] = byte;
  d.length = SequenceLength(byte);
  return d.length > 0 ? Utf8Step::kMore : Utf8Step::kMalformed;
}

bool Utf8Next(const std::string& s, size_t& pos, char32_t& cp) {
  Utf8Decoder d;
  for (size_t i = pos; i < s.size(); ++i) {
    bool again = false;
    switch (Utf8Feed(d, static_cast<uint8_t>(s[i]), cp, again)) {
      case Utf8Step::kMore:
        break;
      case Utf8Step::kChar:
        pos = i + 1;
        return true;
      case Utf8Step::kMalformed:
        return false;
    }
  }
  return false;
}

}  // namespace tamlex::base
