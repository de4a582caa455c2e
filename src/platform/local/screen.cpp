// The local text screen model: 80 x 25 code page 437 cells with attributes, a
// text window, a cursor and the writing rules of the DOS console inside the
// window (immediate wrap at the right edge, scroll at the bottom).
#include "platform/local/screen.h"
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

// The cell at absolute column and row (1-based).
ScreenCell& CellAt(int col, int row) {
  ++gScreen.changes;
  return gScreen.cells[row - 1][col - 1];
}

// Blanks columns from..to of an absolute row in the current attribute.
void BlankRow(int row, int fromCol, int toCol) {
  for (int c = fromCol; c <= toCol; ++c) CellAt(c, row) = ScreenCell{' ', gScreen.attr};
}

// Moves the window's rows up by one and blanks its last row.
void ScrollWindowUp() {
  for (int r = gScreen.winTop; r < gScreen.winBottom; ++r) {
    for (int c = gScreen.winLeft; c <= gScreen.winRight; ++c) CellAt(c, r) = CellAt(c, r + 1);
  }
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

// Blanks the window and homes the cursor.
void ScreenClearWindow() {
  for (int r = gScreen.winTop; r <= gScreen.winBottom; ++r) {
    BlankRow(r, gScreen.winLeft, gScreen.winRight);
  }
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
  CellAt(gScreen.cursorCol, gScreen.cursorRow) = ScreenCell{ch, gScreen.attr};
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
