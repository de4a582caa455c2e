// Visible forms of the bytes a terminal would take as controls.
#include "base/visible.h"

#include "base/utf8.h"

#include <cstdint>
#include <string>

namespace tamlex::base {

namespace {

// "^" and the letter 64 above (below, for DEL) the control byte.
void AppendCaret(std::string& out, uint8_t c) {
  out += '^';
  out += static_cast<char>(c ^ 0x40);
}

}  // namespace

std::string TerminalSafeText(std::string_view view) {
  const std::string text(view);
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
    size_t next = i;
    char32_t cp = 0;
    if (Utf8Next(text, next, cp)) {
      if (cp <= 0x9F) {  // U+0080 to U+009F, the C1 controls
        out += "M-";
        AppendCaret(out, static_cast<uint8_t>(cp & 0x7F));
      } else {
        out.append(text, i, next - i);
      }
      i = next;
    } else {
      // A byte that is no part of a character: a C1 control as itself on a
      // terminal that takes 8-bit controls.
      if (c <= 0x9F) {
        out += "M-";
        AppendCaret(out, c & 0x7F);
      } else {
        out += static_cast<char>(c);
      }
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
