// Visible forms of the bytes a terminal would take as controls.
#include "base/visible.h"

#include <cstdint>

namespace tamlex::base {

namespace {

// "^" and the letter 64 above (below, for DEL) the control byte.
void AppendCaret(std::string& out, uint8_t c) {
  out += '^';
  out += static_cast<char>(c ^ 0x40);
}

// The length of the well-formed UTF-8 sequence of two to four bytes at i, or
// 0 when the bytes there are not one.
size_t Utf8SequenceAt(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  const uint8_t lead = b(0);
  size_t len = 0;
  uint8_t low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + len > s.size() || b(1) < low || b(1) > high) return 0;
  for (size_t k = 2; k < len; ++k)
    if ((b(k) & 0xC0) != 0x80) return 0;
  return len;
}

}  // namespace

std::string TerminalSafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      AppendCaret(out, c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t len = Utf8SequenceAt(text, i);
    if (len == 2 && c == 0xC2 && static_cast<uint8_t>(text[i + 1]) <= 0x9F) {
      out += "M-";
      AppendCaret(out, static_cast<uint8_t>(text[i + 1]) & 0x7F);
      i += 2;
    } else if (len != 0) {
      out.append(text.substr(i, len));
      i += len;
    } else if (c <= 0x9F) {
      out += "M-";
      AppendCaret(out, c & 0x7F);
      ++i;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

bool HasControlBytes(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace tamlex::base
