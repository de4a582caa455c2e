// The local text screen model: 80 x 25 code page 437 cells with attributes, a
// text window, a cursor and the writing rules of the DOS console inside the
// window (immediate wrap at the right edge, scroll at the bottom).
#include "platform/local/screen.h"

#include <algorithm>
#include <cstring>

#include "base/reset.h"
#include "platform/local/screen_state.h"

namespace tamlex::platform::local {

namespace {
ScreenState gScreen;
}  // namespace

const ScreenState& Screen() { return gScreen; }
ScreenState& ScreenMutable() { return gScreen; }


namespace {

// Width and height of the current window.
int WinWidth() { return gScreen.winRight - gScreen.winLeft + 1; }
int WinHeight() { return gScreen.winBottom - gScreen.winTop + 1; }

// Blanks columns from..to of an absolute row in the current attribute: the
// first blank is set and then copied onto the rest, doubling each time. The
// change count grows by one a cell, as when each cell is written.
void BlankRow(int row, int fromCol, int toCol) {
  if (fromCol > toCol) return;
  ScreenCell* cell = &gScreen.cells[row - 1][fromCol - 1];
  const size_t count = static_cast<size_t>(toCol - fromCol + 1);
  cell[0] = ScreenCell{' ', gScreen.attr};
  for (size_t done = 1; done < count; done *= 2) {
    std::memcpy(cell + done, cell, std::min(done, count - done) * sizeof(ScreenCell));
  }
  gScreen.changes += static_cast<uint32_t>(count);
}

// Copies the window's part of one absolute row onto another.
void CopyWindowRow(int fromRow, int toRow) {
  std::memcpy(&gScreen.cells[toRow - 1][gScreen.winLeft - 1],
              &gScreen.cells[fromRow - 1][gScreen.winLeft - 1],
              static_cast<size_t>(WinWidth()) * sizeof(ScreenCell));
}

// Moves the window's rows up by one and blanks its last row. The change count
// grows by two a moved cell (the cell it leaves and the cell it takes) and one
// a blanked cell.
void ScrollWindowUp() {
  for (int r = gScreen.winTop; r < gScreen.winBottom; ++r) CopyWindowRow(r + 1, r);
  gScreen.changes += static_cast<uint32_t>(2 * WinWidth() * (WinHeight() - 1));
  BlankRow(gScreen.winBottom, gScreen.winLeft, gScreen.winRight);
}

// Line feed: one row down, scrolling at the window's last row.
void LineFeed() {
  if (gScreen.cursorRow >= gScreen.winBottom) {
    ScrollWindowUp();
    gScreen.cursorRow = gScreen.winBottom;
  } else {
    ++gScreen.cursorRow;
  }
}

}  // namespace

// Back to an empty 80 x 25 screen in light grey on black, full-screen window.
void ScreenReset() { gScreen = ScreenState{}; }

// Sets the window (absolute corners); an impossible window is ignored.
void ScreenSetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenCols || bottom > kScreenRows || left > right ||
      top > bottom) {
    return;
  }
  gScreen.winLeft = left;
  gScreen.winTop = top;
  gScreen.winRight = right;
  gScreen.winBottom = bottom;
  gScreen.cursorCol = left;
  gScreen.cursorRow = top;
}

// Blanks the window (its first row, then copied onto the others) and homes
// the cursor.
void ScreenClearWindow() {
  BlankRow(gScreen.winTop, gScreen.winLeft, gScreen.winRight);
  for (int r = gScreen.winTop + 1; r <= gScreen.winBottom; ++r) CopyWindowRow(gScreen.winTop, r);
  gScreen.changes += static_cast<uint32_t>(WinWidth() * (WinHeight() - 1));
  gScreen.cursorCol = gScreen.winLeft;
  gScreen.cursorRow = gScreen.winTop;
}

// Blanks from the cursor to the window's right edge; the cursor stays.
void ScreenClearEol() { BlankRow(gScreen.cursorRow, gScreen.cursorCol, gScreen.winRight); }

// Window-relative cursor move; positions outside the window are ignored.
void ScreenGotoXY(int col, int row) {
  if (col < 1 || row < 1 || col > WinWidth() || row > WinHeight()) return;
  gScreen.cursorCol = gScreen.winLeft + col - 1;
  gScreen.cursorRow = gScreen.winTop + row - 1;
}

// Window-relative cursor column.
int ScreenWhereX() { return gScreen.cursorCol - gScreen.winLeft + 1; }

// Window-relative cursor row.
int ScreenWhereY() { return gScreen.cursorRow - gScreen.winTop + 1; }

// Foreground 0-15; 16-31 (or bit 7 given directly) also sets blink.
void ScreenSetTextColor(int fg) {
  uint8_t blink = (fg & 0x90) != 0 ? 0x80 : 0;
  gScreen.attr = static_cast<uint8_t>((gScreen.attr & 0x70) | (fg & 0x0F) | blink);
}

// Background 0-7; foreground and blink stay.
void ScreenSetTextBackground(int bg) {
  gScreen.attr = static_cast<uint8_t>((gScreen.attr & 0x8F) | ((bg & 0x07) << 4));
}

void ScreenSetAttr(uint8_t attr) { gScreen.attr = attr; }

uint8_t ScreenGetAttr() { return gScreen.attr; }

// Writes one byte as the DOS console does: CR, LF, BS and BEL act, every other
// byte is drawn as its glyph and the cursor wraps at the window's right edge.
// Two bells in a row ring twice.
void ScreenWriteChar(uint8_t ch) {
  switch (ch) {
    case '\r':
      gScreen.cursorCol = gScreen.winLeft;
      return;
    case '\n':
      LineFeed();
      return;
    case '\b':
      if (gScreen.cursorCol > gScreen.winLeft) --gScreen.cursorCol;
      return;
    case '\a':
      // Each bell rings on its own, after what was written before it: the
      // terminal gets the cells so far and the bell at once (nothing while
      // no terminal is drawn).
      ++gScreen.bells;
      ScreenFlush();
      return;
    default:
      break;
  }
  ScreenWriteGlyph(ch);
}

// Draws a byte's glyph, a control code's too, and moves the cursor on.
void ScreenWriteGlyph(uint8_t ch) {
  gScreen.cells[gScreen.cursorRow - 1][gScreen.cursorCol - 1] = ScreenCell{ch, gScreen.attr};
  ++gScreen.changes;
  if (gScreen.cursorCol >= gScreen.winRight) {
    gScreen.cursorCol = gScreen.winLeft;
    LineFeed();
  } else {
    ++gScreen.cursorCol;
  }
}

// Writes each byte of s.
void ScreenWrite(const std::string& s) {
  for (char c : s) ScreenWriteChar(static_cast<uint8_t>(c));
}

// Writes s and a line end.
void ScreenWriteLine(const std::string& s) {
  ScreenWrite(s);
  ScreenWriteChar('\r');
  ScreenWriteChar('\n');
}

int ScreenVideoMode() { return gScreen.videoMode; }

// Switching the mode clears the whole screen and resets the window, as the
// BIOS mode set does.
void ScreenSetVideoMode(int mode) {
  gScreen.videoMode = mode;
  gScreen.attr = 7;
  gScreen.winLeft = 1;
  gScreen.winTop = 1;
  gScreen.winRight = kScreenCols;
  gScreen.winBottom = kScreenRows;
  ScreenClearWindow();
}

// Cursor shape in scan lines (start above 31 hides it, as on the PC).
void ScreenSetCursorShape(int start, int end) {
  gScreen.cursorStart = start;
  gScreen.cursorEnd = end;
}

// Row r of the model as its 80 bytes; empty outside 1..25.
// Cells written as they are, outside the console's rules: the cursor stays and
// the window does not matter.
void ScreenPutCells(int col, int row, const std::string& text, uint8_t attr) {
  if (row < 1 || row > kScreenRows || col < 1) return;
  for (size_t i = 0; i < text.size() && col + static_cast<int>(i) <= kScreenCols; ++i) {
    const ScreenCell cell{static_cast<uint8_t>(text[i]), attr};
    ScreenCell& at = gScreen.cells[row - 1][col - 1 + static_cast<int>(i)];
    if (at.ch == cell.ch && at.attr == cell.attr) continue;
    at = cell;
    ++gScreen.changes;
  }
}

std::string ScreenRowText(int row) {
  if (row < 1 || row > kScreenRows) return "";
  std::string s(kScreenCols, ' ');
  for (int c = 0; c < kScreenCols; ++c) s[static_cast<size_t>(c)] = static_cast<char>(gScreen.cells[row - 1][c].ch);
  return s;
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kLocal, 1, ScreenReset};
}  // namespace

}  // namespace tamlex::platform::local
