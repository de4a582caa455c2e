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

// The length of the UTF-8 sequence a first byte starts; 0 when it starts none.
int SequenceLength(uint8_t b) {
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

// The smallest code point each length may carry (shorter forms are invalid).
char32_t Minimum(int length) { return length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000; }

// The code point of a whole sequence; false when it is no character.
bool SequenceValue(const KeyDecoder& d, char32_t& cp) {
  cp = d.held[0] & (0x7F >> d.length);
  for (int i = 1; i < d.length; ++i) cp = (cp << 6) | (d.held[i] & 0x3F);
  return cp >= Minimum(d.length) && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// A typed character as code page 437: control codes' glyphs do not become
// control codes.
char KeyFromCodePoint(char32_t cp) {
  const uint8_t b = UnicodeToCp437(cp);
  return static_cast<char>(b < 0x20 || b == 0x7F ? '?' : b);
}

// A byte that is no part of a UTF-8 character.
void AddStray(bool utf8Line, uint8_t b, std::string& out) { out += static_cast<char>(utf8Line ? '?' : b); }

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
    const auto b = static_cast<uint8_t>(ch);
    if (d.heldCount > 0) {
      if ((b & 0xC0) == 0x80) {
        d.held[d.heldCount++] = b;
        if (d.heldCount < d.length) continue;
        char32_t cp = 0;
        if (SequenceValue(d, cp)) {
          out += KeyFromCodePoint(cp);
          d.heldCount = 0;
        } else {
          CharsetFlushKeys(d, utf8Line, out);
        }
        continue;
      }
      CharsetFlushKeys(d, utf8Line, out);  // the sequence broke off: b starts afresh
    }
    if (b < 0x80) {
      out += ch;
    } else if (SequenceLength(b) > 0) {
      d.length = SequenceLength(b);
      d.held[0] = b;
      d.heldCount = 1;
    } else {
      AddStray(utf8Line, b, out);
    }
  }
}

bool CharsetKeysHeld(const KeyDecoder& d) { return d.heldCount > 0; }

// A sequence that came to nothing.
void CharsetFlushKeys(KeyDecoder& d, bool utf8Line, std::string& out) {
  if (d.heldCount == 0) return;
  if (utf8Line) {
    out += '?';
  } else {
    out.append(reinterpret_cast<const char*>(d.held), static_cast<size_t>(d.heldCount));
  }
  d.heldCount = 0;
}

}  // namespace tamlex::platform::line
