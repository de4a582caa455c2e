// The local ANSI interpreter. It is deliberately small and differs from ECMA-48
// where display files written for the door expect it to:
//  - numbers are one or two digits; a third digit starts the next number;
//  - "J" goes through the colour path, so ESC [2J clears by its parameter 2 and
//    ESC [J only brightens the text colour;
//  - a colour sequence without any attribute parameter (ESC [m, ESC [1m) sets the
//    bright form of the last foreground;
//  - cursor moves that would leave the 80 x 25 screen are not made at all;
//  - ESC followed by anything but "[" shows the ESC glyph and swallows the byte;
//  - a carriage return inside a sequence ends it without effect.
#include "door/console/ansi.h"

#include <array>
#include <string_view>

#include "base/reset.h"
#include "platform/local/screen.h"
#include "door/console/console_state.h"

using namespace tamlex::platform::local;

namespace tamlex::console {

namespace {
AnsiState gAnsi;
}  // namespace

const AnsiState& Ansi() { return gAnsi; }
AnsiState& AnsiMutable() { return gAnsi; }


namespace {

constexpr int kAnsiCols = 80;
constexpr int kAnsiRows = 25;

// ANSI colour index to PC colour.
constexpr uint8_t kNormalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t kBrightColour[8] = {8, 12, 10, 14, 9, 13, 11, 15};
constexpr uint8_t kBlink = 16;

// Bytes that end a sequence, marked in a table by byte.
constexpr std::array<bool, 256> kFinal = [] {
  std::array<bool, 256> table{};
  for (const char c : {'A', 'B', 'C', 'D', 'H', 'J', 'K', 'f', 'k', 'm', 's', 'u', '\x0e'}) {
    table[static_cast<uint8_t>(c)] = true;
  }
  return table;
}();

bool IsFinal(uint8_t ch) { return kFinal[ch]; }

// True when the 1-based position of the sequence text holds a decimal digit
// (position 0 wraps round to no position at all).
bool DigitAt(std::string_view text, size_t pos) {
  return pos - 1 < text.size() && static_cast<uint8_t>(text[pos - 1] - '0') < 10;
}

// Reads the one- or two-digit number at a 1-based position; `last` receives the
// position of its last digit. The caller has checked that a digit is there.
[[gnu::always_inline]] inline int NumberAt(std::string_view text, size_t pos, size_t& last) {
  int n = text[pos - 1] - '0';
  last = pos;
  if (DigitAt(text, pos + 1)) {
    n = n * 10 + (text[pos] - '0');
    last = pos + 1;
  }
  return n;
}

// The count of a cursor move: the number at position 2, 1 when there is none.
int MoveCount(std::string_view text) {
  size_t last = 0;
  return DigitAt(text, 2) ? NumberAt(text, 2, last) : 1;
}

// Moves the cursor by (dc, dr) unless the new position leaves the screen.
void MoveBy(int dc, int dr) {
  int col = ScreenWhereX() + dc;
  int row = ScreenWhereY() + dr;
  if (col < 1 || col > kAnsiCols || row < 1 || row > kAnsiRows) return;
  ScreenGotoXY(col, row);
}

// ESC [ row ; column H: row at position 2, column two places after the row.
void CursorPosition(std::string_view text) {
  int row = 1;
  size_t colPos = 3;
  if (DigitAt(text, 2)) {
    size_t last = 0;
    row = NumberAt(text, 2, last);
    colPos = last + 2;
  }
  int col = 1;
  // The final character is the last one of the text and never a digit.
  if (colPos < text.size() && DigitAt(text, colPos)) {
    size_t last = 0;
    col = NumberAt(text, colPos, last);
  }
  ScreenGotoXY(col, row);
}

// The local text colour for a colour index under the bold and blink states.
uint8_t TextColour(uint16_t index, bool bold, bool blink) {
  uint8_t c = bold ? kBrightColour[index & 7] : kNormalColour[index & 7];
  return blink ? static_cast<uint8_t>(c + kBlink) : c;
}

// Carries out one colour parameter.
void AnsiAttribute(int p) {
  if (p == 0) {
    gAnsi.resetSeen = true;
    gAnsi.attributeSeen = true;
    gAnsi.boldOn = false;
    gAnsi.blinkOn = false;
  } else if (p == 1) {
    gAnsi.boldOn = true;
  } else if (p == 2) {
    ScreenClearWindow();
    gAnsi.attributeSeen = true;
  } else if (p == 5) {
    gAnsi.blinkOn = true;
    gAnsi.attributeSeen = true;
  } else if (p >= 30 && p <= 37) {
    gAnsi.attributeSeen = true;
    gAnsi.foregroundSeen = true;
    gAnsi.colourIndex = static_cast<uint16_t>(p - 30);
    ScreenSetTextColor(TextColour(gAnsi.colourIndex, gAnsi.boldOn, gAnsi.blinkOn));
  } else if (p >= 40 && p <= 47) {
    gAnsi.attributeSeen = true;
    gAnsi.backgroundSeen = true;
    ScreenSetTextBackground(kNormalColour[p - 40]);
  }
}

// The colour path shared by "m" and "J": parameters from position 2 up to the
// character before the final one, then the settling rules.
void AnsiColours(std::string_view text) {
  size_t end = text.size() - 1;  // position of the last parameter character
  size_t pos = 2;
  while (pos <= end) {
    if (DigitAt(text, pos)) {
      size_t last = 0;
      AnsiAttribute(NumberAt(text, pos, last));
      pos += 2;  // past a one-digit number and the byte after it, or past two digits
    } else {
      ++pos;
    }
  }
  if (gAnsi.resetSeen) {
    if (!gAnsi.foregroundSeen) {
      gAnsi.colourIndex = 7;
      ScreenSetTextColor(7);
      if (!gAnsi.backgroundSeen) ScreenSetTextBackground(0);
    } else if (!gAnsi.backgroundSeen) {
      ScreenSetTextBackground(0);
    }
  }
  if (!gAnsi.attributeSeen) ScreenSetTextColor(TextColour(gAnsi.colourIndex, true, false));
  if (!gAnsi.foregroundSeen && (gAnsi.boldOn || gAnsi.blinkOn)) {
    ScreenSetTextColor(TextColour(gAnsi.colourIndex, gAnsi.boldOn, gAnsi.blinkOn));
  }
  gAnsi.resetSeen = gAnsi.attributeSeen = gAnsi.foregroundSeen = gAnsi.backgroundSeen = false;
}

// Carries out a complete sequence by its final character.
void AnsiExecute(std::string_view text) {
  switch (static_cast<uint8_t>(text.back())) {
    case 'K': case 'k': ScreenClearEol(); break;
    case 's':
      gAnsi.savedColumn = static_cast<uint16_t>(ScreenWhereX());
      gAnsi.savedRow = static_cast<uint16_t>(ScreenWhereY());
      break;
    case 'u': ScreenGotoXY(gAnsi.savedColumn, gAnsi.savedRow); break;
    case 'C': MoveBy(MoveCount(text), 0); break;
    case 'D': MoveBy(-MoveCount(text), 0); break;
    case 'A': MoveBy(0, -MoveCount(text)); break;
    case 'B': MoveBy(0, MoveCount(text)); break;
    case 'H': case 'f': CursorPosition(text); break;
    case 'm': case 'J': AnsiColours(text); break;
    case 14:
      for (const char c : text) ScreenWriteChar(static_cast<uint8_t>(c));
      ScreenWriteChar('\r');
      ScreenWriteChar('\n');
      break;
    default: break;
  }
}

// Writes blanks, at least one, until the cursor column is a multiple of 8.
void AnsiTab() {
  for (int i = 0; i < 8; ++i) {
    ScreenWriteChar(' ');
    if (ScreenWhereX() % 8 == 0) break;
  }
}

// Adds a byte to the collected sequence; when the text is full the final byte
// still takes the last place so the sequence keeps its end.
void AppendToSequence(uint8_t ch) {
  if (gAnsi.sequenceLength < kAnsiMaxSequence) {
    gAnsi.sequenceText[gAnsi.sequenceLength++] = static_cast<char>(ch);
  } else if (IsFinal(ch) || ch == '\r') {
    gAnsi.sequenceText[kAnsiMaxSequence - 1] = static_cast<char>(ch);
  }
}

// The bytes that act wherever they come, inside a sequence too: form feed
// clears, tab moves on, ESC starts a sequence. Kept apart from the glyph path,
// which is most of a file.
[[gnu::noinline]] void AnsiControl(uint8_t ch) {
  if (ch == 12) {
    ScreenClearWindow();
  } else if (ch == 9) {
    AnsiTab();
  } else {
    gAnsi.escapePending = true;
    gAnsi.expectBracket = true;
    gAnsi.sequenceLength = 0;
  }
}

// ESC followed by anything but "[": the ESC glyph, the byte swallowed.
[[gnu::noinline]] void AnsiNoBracket() {
  gAnsi.boldOn = false;
  gAnsi.blinkOn = false;
  gAnsi.escapePending = false;
  gAnsi.sequenceLength = 0;
  ScreenWriteChar(27);
}

// A sequence's final byte has come: the text is emptied for the next one and
// carried out from where it lies (nothing it does collects sequence bytes).
[[gnu::noinline]] void AnsiEndSequence() {
  gAnsi.escapePending = false;
  const std::string_view text(gAnsi.sequenceText, gAnsi.sequenceLength);
  gAnsi.sequenceLength = 0;
  AnsiExecute(text);
}

// A byte after a sequence's ESC.
void AnsiSequenceByte(uint8_t ch) {
  if (gAnsi.expectBracket && ch != '[') {
    AnsiNoBracket();
    return;
  }
  gAnsi.expectBracket = false;
  AppendToSequence(ch);
  if (ch == '\r') {
    gAnsi.escapePending = false;
    gAnsi.sequenceLength = 0;
  } else if (IsFinal(ch)) {
    AnsiEndSequence();
  }
}

}  // namespace

// Feeds one byte of a display file to the local screen.
void AnsiLocalChar(uint8_t ch) {
  if (ch == 12 || ch == 9 || ch == 27) {
    AnsiControl(ch);
  } else if (gAnsi.escapePending) {
    AnsiSequenceByte(ch);
  } else if (ch >= ' ') {
    ScreenWriteGlyph(ch);  // no byte from here up acts on the screen
  } else {
    ScreenWriteChar(ch);
  }
}

// Feeds a string byte by byte.
void AnsiLocalString(const std::string& s) {
  for (char c : s) AnsiLocalChar(static_cast<uint8_t>(c));
}

// Drops a half-read sequence and the bold and blink states; the colour index stays.
void AnsiReset() {
  gAnsi.escapePending = false;
  gAnsi.sequenceLength = 0;
  gAnsi.boldOn = false;
  gAnsi.blinkOn = false;
}

// Everything back to the program-start values.
void AnsiStateReset() { gAnsi = AnsiState{}; }

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kConsole, 1, AnsiStateReset};
}  // namespace

}  // namespace tamlex::console
