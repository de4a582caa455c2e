// The caller's character set on the line: code page 437 to UTF-8 for the
// terminal, and the caller's keys, UTF-8 or code page 437, back to code page
// 437 one byte at a time, so that a character split over two reads still
// arrives whole.
#include "platform/line/charset.h"

#include "base/cp437.h"
#include "base/utf8.h"

using namespace tamlex::base;

namespace tamlex::platform::line {

namespace {

// A typed character as code page 437: control codes' glyphs do not become
// control codes.
char KeyFromCodePoint(char32_t cp) {
  const uint8_t b = UnicodeToCp437(cp);
  return static_cast<char>(b < 0x20 || b == 0x7F ? '?' : b);
}

// Bytes that made no UTF-8 character: code page 437 characters on a CP437
// line, one '?' on a UTF-8 line.
void AddMalformed(const Utf8Decoder& d, bool utf8Line, std::string& out) {
  if (utf8Line) {
    out += '?';
  } else {
    out.append(reinterpret_cast<const char*>(d.held), d.count);
  }
}

}  // namespace

// The program's bytes for a UTF-8 terminal.
void CharsetEncodeUtf8(const uint8_t* bytes, size_t count, std::string& out) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] < 0x80) {
      out += static_cast<char>(bytes[i]);
    } else {
      AppendUtf8(out, Cp437ToUnicode(bytes[i]));
    }
  }
}

// Decodes the caller's bytes, keeping a cut-off sequence for the next call.
void CharsetDecodeKeys(KeyDecoder& d, bool utf8Line, const std::string& in, std::string& out) {
  for (const char ch : in) {
    bool again = true;
    while (again) {
      char32_t cp = 0;
      switch (Utf8Feed(d.utf8, static_cast<uint8_t>(ch), cp, again)) {
        case Utf8Step::kMore: break;
        case Utf8Step::kChar: out += cp < 0x80 ? ch : KeyFromCodePoint(cp); break;
        case Utf8Step::kMalformed: AddMalformed(d.utf8, utf8Line, out); break;
      }
    }
  }
}

bool CharsetKeysHeld(const KeyDecoder& d) { return Utf8Pending(d.utf8); }

// A sequence that came to nothing.
void CharsetFlushKeys(KeyDecoder& d, bool utf8Line, std::string& out) {
  if (!Utf8Pending(d.utf8)) return;
  AddMalformed(d.utf8, utf8Line, out);
  d.utf8 = Utf8Decoder{};
}

}  // namespace tamlex::platform::line
