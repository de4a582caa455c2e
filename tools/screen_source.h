// Turning the readable screen sources (data/screens/*.ans.txt) into the ANSI
// sections of "Screen.dat".
//
// A source is a picture of the 80 x 24 screen in UTF-8: each line that is not a
// comment (";;" at its start) is the next screen row, from row 1. Markup in
// braces sets the colour of what follows: {fg=N} (0-15), {bg=N} (0-7), or both
// as {fg=N,bg=N}; "{{" is a literal "{". The colour carries on across lines and
// starts as 7 on 0. Characters are written as their Unicode forms (line drawing
// ─│┌┐└┘, shades ░▒▓ and the rest of code page 437 above 127) and converted.
//
// A blank on background 0 is not drawn: the section starts from a cleared
// screen, so leaving those cells alone looks the same and keeps the cells the
// program writes itself free. Everything else is placed with ESC[row;colH and
// coloured with ESC[0;(1;)3F;4Bm, the forms the local interpreter and a full
// terminal agree on. Column 80 is never drawn (a terminal would wrap there).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The section mark (FDh) is also the code page 437 glyph "²", common in ANSI
// art: a section holding it would split Screen.dat in the wrong place, so the
// compilers refuse it, naming the line and column, unless a replacement byte
// (not 0) is given, which is drawn in its place.
//
// Compiles one source into the bytes of one section; false with
// "line N, column C: why".
bool ScreenSourceCompile(const std::string& source, std::string& section, std::string& error,
                         uint8_t markReplacement = 0);
// Takes a piece of ANSI art in code page 437 (an .ANS file) as a section as it
// stands: everything from its first Ctrl-Z on (the SAUCE record and its
// comments) is dropped, and so is a SAUCE record without a Ctrl-Z before it.
// False with "line N, column C: why" (of the file) when a byte is the mark.
bool ScreenArtCompile(const std::string& art, std::string& section, std::string& error,
                      uint8_t markReplacement = 0);
// The byte of the glyph given to --replace-mark (one UTF-8 character or one
// printable ASCII one); false with the reason when it has none a section may
// hold.
bool ScreenMarkReplacement(const std::string& glyph, uint8_t& byte, std::string& error);
// Joins the sections with the section mark (formats/screen_dat.h) between
// them; false with the section's number (from 0) when one holds the mark.
bool ScreenJoin(const std::vector<std::string>& sections, std::string& image, std::string& error);
// The code page 437 byte of a character a source may hold (printable ASCII and
// the glyphs above 127); false when it has none, or when its byte would act as
// a control or split a section (253 and 255 are refused).
bool ScreenCp437(char32_t cp, uint8_t& byte);
