#include "base/utf8.h"

namespace tamlex::base {

namespace {

// The smallest code point each length may carry (shorter forms are overlong).
char32_t Minimum(uint8_t length) { return length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000; }

bool Valid(char32_t cp, uint8_t length) {
  return cp >= Minimum(length) && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

}  // namespace

Utf8Step Utf8Feed(Utf8Decoder& d, uint8_t byte, char32_t& cp, bool& again) {
  again = false;
  if (d.need > 0) {
    if ((byte & 0xC0) != 0x80) {
      d.need = 0;
      again = true;
      return Utf8Step::kMalformed;
    }
    d.code = (d.code << 6) | (byte & 0x3F);
    if (--d.need > 0) return Utf8Step::kMore;
    if (!Valid(d.code, d.length)) return Utf8Step::kMalformed;
    cp = d.code;
    return Utf8Step::kChar;
  }
  if (byte < 0x80) {
    cp = byte;
    return Utf8Step::kChar;
  }
  if ((byte & 0xE0) == 0xC0) {
    d.code = byte & 0x1F;
    d.need = 1;
  } else if ((byte & 0xF0) == 0xE0) {
    d.code = byte & 0x0F;
    d.need = 2;
  } else if ((byte & 0xF8) == 0xF0) {
    d.code = byte & 0x07;
    d.need = 3;
  } else {
    return Utf8Step::kMalformed;
  }
  d.length = static_cast<uint8_t>(d.need + 1);
  return Utf8Step::kMore;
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
