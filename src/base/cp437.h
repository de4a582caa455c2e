// Code page 437 and Unicode: the glyph each byte shows on the PC screen,
// control codes included, and the way back. The local screen, the caller's
// UTF-8 line and the screen compiler all use this one table.
#pragma once
#include <cstdint>

namespace tamlex::base {

// The Unicode code point of a CP437 byte's glyph (0x00 is U+0000).
char32_t Cp437ToUnicode(uint8_t ch);
// The CP437 byte for a code point: ASCII and the C0 control codes stand for
// themselves, the glyphs map back, anything else gives '?'.
uint8_t UnicodeToCp437(char32_t cp);

}  // namespace tamlex::base
