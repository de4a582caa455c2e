// The local text screen: an 80 x 25 model of code page 437 cells with a text
// attribute each, a text window (rows 1 to 24 in the door), a cursor and the
// current attribute. Writing behaves like the DOS console inside the window:
// wrap at the right edge, scroll at the bottom, CR LF BS BEL act, every other
// byte is drawn as its glyph. A renderer shows the model on the sysop's terminal.
#pragma once
#include <cstdint>
#include <string>

namespace tamlex::platform::local {

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

struct ScreenCell {
  uint8_t ch = ' ';
  uint8_t attr = 7;  // bits 0-3 foreground, 4-6 background, 7 blink
};

struct ScreenState {
  ScreenCell cells[kScreenRows][kScreenCols];
  int cursorCol = 1, cursorRow = 1;        // absolute, 1-based
  int winLeft = 1, winTop = 1, winRight = 80, winBottom = 25;
  uint8_t attr = 7;
  int videoMode = 3;                        // 3: 80 x 25 colour text
  int cursorStart = 6, cursorEnd = 7;       // cursor shape in scan lines
  int bells = 0;                            // BEL characters written
  uint32_t changes = 0;                     // bumped by every cell write, so a
                                            // renderer can skip an unchanged screen
};

const ScreenState& Screen();  // read-only

void ScreenReset();
// Window in absolute columns and rows; the cursor goes to its top left corner.
void ScreenSetWindow(int left, int top, int right, int bottom);
void ScreenClearWindow();  // blanks in the current attribute, cursor to top left
void ScreenClearEol();     // from the cursor to the window's right edge
// Cursor positions are window-relative like GotoXY; outside the window: ignored.
void ScreenGotoXY(int col, int row);
int ScreenWhereX();  // window-relative
int ScreenWhereY();
// Foreground 0-15, 16-31 blinking; background 0-7.
void ScreenSetTextColor(int fg);
void ScreenSetTextBackground(int bg);
void ScreenSetAttr(uint8_t attr);
uint8_t ScreenGetAttr();
void ScreenWriteChar(uint8_t ch);
// Draws the byte's glyph whatever it is: CR, LF, BS and BEL show as the PC
// shows them in a cell instead of acting.
void ScreenWriteGlyph(uint8_t ch);
void ScreenWrite(const std::string& s);
void ScreenWriteLine(const std::string& s);  // s, CR, LF
int ScreenVideoMode();
void ScreenSetVideoMode(int mode);  // also clears the screen
void ScreenSetCursorShape(int start, int end);

// Writes CP437 cells at an absolute column and row, cut at the right edge,
// without moving the cursor and whatever the window (row 25, outside the door's
// window, carries the sysop's status row this way).
void ScreenPutCells(int col, int row, const std::string& text, uint8_t attr);

// Row r (1-based) of the model as CP437 bytes, 80 characters.
std::string ScreenRowText(int row);

// The renderer on the sysop's terminal (taken with ncursesw, written with its
// terminfo strings). Start takes the terminal when standard output (or the
// given tty path) is a terminal that can place the cursor and has at least
// 80 x 24 cells (row 25 is drawn where there is one); otherwise it leaves it alone and, when why is given, says
// what is missing. Until then, and in tests, the model is all
// there is. While it runs, every delay first brings the terminal up to date.
// Stop restores the terminal and writes the program's last words on its normal
// screen; it also runs on every exit path (normal end, run-time error, signal).
bool ScreenRendererStart(const char* ttyPath = nullptr, std::string* why = nullptr);
void ScreenRendererStop();
bool ScreenRendererActive();
// Sends what changed since the last flush (cells, cursor, bell) in one write.
void ScreenFlush();
// Clears the terminal and draws the whole model again at the next flush (the
// terminal was resized or lost its contents).
void ScreenRendererRepaint();
// Puts the terminal's modes back from a signal handler (async-signal-safe).
void ScreenRendererEmergencyRestore();
// How many rows of the model the terminal shows: 25 with the status row, 0
// while the renderer is not active.
int ScreenRendererRows();
// The descriptor the renderer reads keys from (-1 when it is not active).
int ScreenRendererInputFd();
// Makes ncurses read the terminal's keypad sequences as keys from now on; the
// renderer turns it on at its first flush after the start, and the terminal's
// keys before their first read.
void ScreenRendererKeypad();

}  // namespace tamlex::platform::local
