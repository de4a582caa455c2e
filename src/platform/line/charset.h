// The caller's character set on the line: the program's code page 437 bytes
// as a UTF-8 terminal gets them, and the caller's keys back as code page 437.
// Keys are decoded the same way whichever set the terminal shows: a
// well-formed UTF-8 sequence is the character it encodes (a typist behind a
// BBS that turns the door's output into UTF-8 types UTF-8 too). What is not
// UTF-8 is code page 437 on a CP437 line and '?' on a UTF-8 line. Bytes
// below 80h always pass as they are, escape sequences included.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/utf8.h"

namespace tamlex::platform::line {

// A UTF-8 key being put together from the caller's bytes (base/utf8.h).
struct KeyDecoder {
  base::Utf8Decoder utf8;
};

// Appends the program's bytes for a UTF-8 terminal: 80h to FFh as the UTF-8
// form of their code page 437 glyph.
void CharsetEncodeUtf8(const uint8_t* bytes, size_t count, std::string& out);

// Decodes the caller's bytes onto out; a sequence cut off at the end stays in
// the decoder for the next call. A UTF-8 character is its code page 437 byte,
// '?' when code page 437 has none or only a control code's glyph for it (a
// typed arrow glyph is no Escape).
void CharsetDecodeKeys(KeyDecoder& d, bool utf8Line, const std::string& in, std::string& out);
// True while a sequence is cut off.
bool CharsetKeysHeld(const KeyDecoder& d);
// Gives up a cut-off sequence: on a CP437 line its bytes are code page 437
// characters; on a UTF-8 line it is one '?'.
void CharsetFlushKeys(KeyDecoder& d, bool utf8Line, std::string& out);

}  // namespace tamlex::platform::line
