// The renderer: shows the screen model on the sysop's terminal through
// ncursesw. CP437 glyphs go out as Unicode, PC colours as colour pairs, and a
// flush sends only the cells that changed, as one update.
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cp437.h"
#include "platform/dos/program.h"
#include "platform/local/screen.h"
#include "platform/local/terminal_keys.h"
#include "platform/local/screen_state.h"

using namespace tamlex::base;
using namespace tamlex::platform::dos;

namespace tamlex::platform::local {

namespace {

struct RenderState {
  SCREEN* screen = nullptr;
  std::FILE* out = nullptr;
  std::FILE* in = nullptr;
  bool ownOut = false;  // files we opened ourselves and must close
  bool ownIn = false;
  bool colours16 = false;
  bool colours8 = false;
  ScreenCell shown[kScreenRows][kScreenCols]{};
  bool shownValid = false;
  uint32_t shownChanges = 0;
  int shownBells = 0;
  int shownVisibility = -1;
  int shownCursorCol = -1, shownCursorRow = -1;
  // For the restore from a signal handler: the terminal's modes before we took
  // it and the strings that leave full-screen mode.
  int outFd = -1;
  termios savedModes{};
  bool haveSavedModes = false;
  char leaveSequence[256] = {};
  size_t leaveLength = 0;
};

RenderState gRender;
bool gAtExitRegistered = false;

// Curses colour numbers of the PC colours 0-7 (black, blue, green, cyan, red,
// magenta, brown, light grey).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The colour pair of a foreground 0-15 on a background 0-7. With 16 colours
// every combination has its own pair from 1; with 8, bright is drawn bold and
// pair 0 (the terminal's default) stands for light grey on black.
short PairFor(int fg, int bg) {
  if (gRender.colours16) return static_cast<short>(1 + bg * 16 + fg);
  if (gRender.colours8) return static_cast<short>(bg * 8 + ((fg & 7) ^ 7));
  return 0;
}

// Sets up the colour pairs the terminal can hold.
void InitColours() {
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS > 128) {
    gRender.colours16 = true;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 16; ++fg) {
        short c = static_cast<short>(kCursesColour[fg & 7] + (fg >= 8 ? 8 : 0));
        init_pair(PairFor(fg, bg), c, kCursesColour[bg]);
      }
    }
  } else if (COLOR_PAIRS >= 64) {
    gRender.colours8 = true;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 8; ++fg) {
        short p = PairFor(fg, bg);
        if (p != 0) init_pair(p, kCursesColour[fg], kCursesColour[bg]);
      }
    }
  }
}

// Appends a terminfo string to the sequence that leaves full-screen mode.
void AddLeaveCap(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  size_t n = std::strlen(s);
  if (gRender.leaveLength + n >= sizeof gRender.leaveSequence) return;
  std::memcpy(gRender.leaveSequence + gRender.leaveLength, s, n);
  gRender.leaveLength += n;
}

// Uses the user's locale when it is UTF-8, else C.UTF-8, so wide characters work.
void UseUtf8Locale() {
  std::setlocale(LC_ALL, "");
  const char* cs = nl_langinfo(CODESET);
  if (cs == nullptr || std::strcmp(cs, "UTF-8") != 0) std::setlocale(LC_ALL, "C.UTF-8");
}

// A blank shows only its background.
bool IsBlank(uint8_t ch) { return ch == ' ' || ch == 0; }

// The cell as it is drawn: a blank takes the foreground and blink of the
// glyph before it on the row, which it does not show, so that a run of words
// and blanks in one colour costs no colour change on the terminal.
ScreenCell AsShown(const ScreenCell& cell, uint8_t textAttr) {
  if (!IsBlank(cell.ch)) return cell;
  return ScreenCell{cell.ch, static_cast<uint8_t>((cell.attr & 0x70) | (textAttr & 0x8F))};
}

// Draws one model cell at its place on the terminal.
void DrawCell(int row, int col, const ScreenCell& cell) {
  int fg = cell.attr & 0x0F;
  int bg = (cell.attr >> 4) & 0x07;
  attr_t a = A_NORMAL;
  if ((cell.attr & 0x80) != 0) a |= A_BLINK;
  if (!gRender.colours16 && fg >= 8) a |= A_BOLD;
  char32_t cp = Cp437ToUnicode(cell.ch);
  wchar_t text[2] = {cp == 0 ? L' ' : static_cast<wchar_t>(cp), L'\0'};
  cchar_t cc;
  setcchar(&cc, text, a, PairFor(fg, bg), nullptr);
  mvwadd_wch(stdscr, row, col, &cc);  // the last cell reports ERR but is drawn
}

// Closes the files the renderer opened itself.
void CloseOwnFiles() {
  if (gRender.ownIn && gRender.in != nullptr && gRender.in != gRender.out) std::fclose(gRender.in);
  if (gRender.ownOut && gRender.out != nullptr) std::fclose(gRender.out);
  gRender.in = gRender.out = nullptr;
  gRender.ownIn = gRender.ownOut = false;
}

// Chooses the terminal files: the tty path, or standard output with standard
// input (or the controlling tty when input is redirected); reason says why not.
bool OpenTerminalFiles(const char* ttyPath, std::string& reason) {
  if (ttyPath != nullptr) {
    int fd = open(ttyPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      reason = std::string(ttyPath) + ": " + std::strerror(errno);
      return false;
    }
    if (!isatty(fd)) {
      close(fd);
      reason = std::string(ttyPath) + " is not a terminal";
      return false;
    }
    gRender.out = fdopen(fd, "r+");
    if (gRender.out == nullptr) {
      reason = std::string(ttyPath) + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    gRender.in = gRender.out;
    gRender.ownOut = gRender.ownIn = true;
    return true;
  }
  if (ProgramStdoutReserved()) {
    reason = "standard output carries the caller's line";
    return false;
  }
  if (!isatty(STDOUT_FILENO)) {
    reason = "standard output is not a terminal";
    return false;
  }
  gRender.out = stdout;
  if (isatty(STDIN_FILENO)) {
    gRender.in = stdin;
    return true;
  }
  gRender.in = std::fopen("/dev/tty", "r");
  if (gRender.in == nullptr) {
    reason = std::string("standard input is not a terminal and /dev/tty: ") + std::strerror(errno);
    return false;
  }
  gRender.ownIn = true;
  return true;
}

// Whether the terminal can show the 80 x 25 screen: its type must be known and
// place the cursor, and it must have the room (the window size, overridden by
// LINES and COLUMNS as ncurses does). Asked before ncurses takes the terminal,
// so that a terminal that cannot is left untouched. Reason says what is missing.
bool TerminalFits(const std::string& term, int fd, std::string& reason) {
  int err = 0;
  if (setupterm(term.empty() ? nullptr : term.c_str(), fd, &err) != OK) {
    reason = term.empty() ? "TERM is not set" : "TERM=" + term + " is not a terminal type this system knows";
    return false;
  }
  const char* cup = tigetstr("cup");
  const bool placesCursor = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  int rows = tigetnum("lines"), cols = tigetnum("cols");
  del_curterm(cur_term);
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  const std::string envRows = EnvGet("LINES"), envCols = EnvGet("COLUMNS");
  if (!envRows.empty()) rows = std::atoi(envRows.c_str());
  if (!envCols.empty()) cols = std::atoi(envCols.c_str());
  if (!placesCursor) {
    reason = "TERM=" + term + " cannot place the cursor";
    return false;
  }
  if (rows < kScreenRows || cols < kScreenCols) {
    reason = "the terminal has " + std::to_string(cols) + "x" + std::to_string(rows) + " cells";
    return false;
  }
  return true;
}

// Writes the last words on the terminal's normal screen, after the restore.
void WriteLastWords() {
  if (gRender.out == nullptr) return;
  for (const std::string& line : ProgramLastWordsList()) std::fprintf(gRender.out, "%s\r\n", line.c_str());
  std::fflush(gRender.out);
}

void StopAtExit() { ScreenRendererStop(); }

}  // namespace

// Takes the terminal and shows the model on it; false, with the reason, when
// there is none or it cannot show the screen.
bool ScreenRendererStart(const char* ttyPath, std::string* why) {
  if (gRender.screen != nullptr) return true;
  std::string reason;
  if (!OpenTerminalFiles(ttyPath, reason)) {
    if (why != nullptr) *why = reason;
    return false;
  }
  gRender.outFd = fileno(gRender.out);
  gRender.haveSavedModes = tcgetattr(gRender.outFd, &gRender.savedModes) == 0;
  UseUtf8Locale();
  std::string term = EnvGet("TERM");
  if (TerminalFits(term, gRender.outFd, reason)) {
    gRender.screen = newterm(term.empty() ? nullptr : term.c_str(), gRender.out, gRender.in);
    if (gRender.screen == nullptr) reason = "TERM=" + term + " could not be set up";
  }
  if (gRender.screen == nullptr) {
    if (why != nullptr) *why = reason;
    CloseOwnFiles();
    gRender.outFd = -1;
    gRender.haveSavedModes = false;
    return false;
  }
  set_term(gRender.screen);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  // Updates are never cut short to look for typed keys (the idle wait does
  // the looking), and a whole update leaves in as few writes as it can: until
  // the screen has once been left and taken back, ncurses treats it as not yet
  // set up and flushes its output after every cursor movement. So it is left
  // here, before anything is drawn, and the first update takes it back.
  typeahead(-1);
  endwin();
  InitColours();
  gRender.leaveLength = 0;
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) AddLeaveCap(cap);
  gRender.shownValid = false;
  gRender.shownBells = ScreenMutable().bells;
  gRender.shownVisibility = -1;
  gRender.shownCursorCol = gRender.shownCursorRow = -1;
  if (!gAtExitRegistered) {
    std::atexit(StopAtExit);
    gAtExitRegistered = true;
  }
  ProgramSetTerminalRestore(ScreenRendererStop, ScreenRendererEmergencyRestore);
  ProgramSetSysopTerminal(gRender.outFd);
  ProgramSetDelayHook(ScreenFlush);
  KeyboardAttachIdle();
  ScreenFlush();
  return true;
}

// Gives the terminal back in the state it was found in, then writes the last
// words on its normal screen.
void ScreenRendererStop() {
  if (gRender.screen == nullptr) return;
  // What was written last (the reason the door ends, say) reaches the terminal
  // before it is given back.
  ScreenFlush();
  endwin();
  WriteLastWords();
  delscreen(gRender.screen);
  gRender.screen = nullptr;
  CloseOwnFiles();
  gRender.colours16 = gRender.colours8 = false;
  gRender.outFd = -1;
  gRender.haveSavedModes = false;
}

// True while the renderer holds a terminal.
bool ScreenRendererActive() { return gRender.screen != nullptr; }

// Sends the cells, cursor and bells that changed since the last flush.
void ScreenFlush() {
  if (gRender.screen == nullptr) return;
  int rows = LINES < kScreenRows ? LINES : kScreenRows;
  int cols = COLS < kScreenCols ? COLS : kScreenCols;
  bool changed = !gRender.shownValid;
  // Every wait flushes: with no cell written since the last flush, only the
  // cursor and the bell can have changed.
  bool cellsChanged = changed || ScreenMutable().changes != gRender.shownChanges;
  gRender.shownChanges = ScreenMutable().changes;
  for (int r = 0; cellsChanged && r < rows; ++r) {
    uint8_t textAttr = 7;  // foreground and blink of the last glyph on the row
    for (int c = 0; c < cols; ++c) {
      const ScreenCell cell = AsShown(ScreenMutable().cells[r][c], textAttr);
      if (!IsBlank(cell.ch)) textAttr = cell.attr;
      ScreenCell& shown = gRender.shown[r][c];
      if (gRender.shownValid && shown.ch == cell.ch && shown.attr == cell.attr) continue;
      DrawCell(r, c, cell);
      shown = cell;
      changed = true;
    }
  }
  gRender.shownValid = true;
  if (ScreenMutable().bells != gRender.shownBells) {
    beep();
    gRender.shownBells = ScreenMutable().bells;
    changed = true;
  }
  int visibility = (ScreenMutable().cursorStart & 0x20) != 0 ? 0 : 1;
  if (visibility != gRender.shownVisibility) {
    curs_set(visibility);
    gRender.shownVisibility = visibility;
    changed = true;
  }
  if (ScreenMutable().cursorCol != gRender.shownCursorCol || ScreenMutable().cursorRow != gRender.shownCursorRow) {
    gRender.shownCursorCol = ScreenMutable().cursorCol;
    gRender.shownCursorRow = ScreenMutable().cursorRow;
    changed = true;
  }
  // An unchanged screen costs no update.
  if (!changed) return;
  if (ScreenMutable().cursorRow <= rows && ScreenMutable().cursorCol <= cols) {
    wmove(stdscr, ScreenMutable().cursorRow - 1, ScreenMutable().cursorCol - 1);
  }
  wnoutrefresh(stdscr);
  doupdate();
}

// Forgets what the terminal shows so that the next flush draws everything.
void ScreenRendererRepaint() {
  if (gRender.screen == nullptr) return;
  gRender.shownValid = false;
  clearok(curscr, TRUE);
}

// From a signal handler: only write() and tcsetattr(), both async-signal-safe.
void ScreenRendererEmergencyRestore() {
  if (gRender.screen == nullptr || gRender.outFd < 0) return;
  if (gRender.leaveLength > 0) {
    ssize_t n = write(gRender.outFd, gRender.leaveSequence, gRender.leaveLength);
    (void)n;
  }
  if (gRender.haveSavedModes) tcsetattr(gRender.outFd, TCSANOW, &gRender.savedModes);
  size_t length = 0;
  const char* words = ProgramLastWordsText(length);
  if (length > 0) {
    ssize_t n = write(gRender.outFd, words, length);
    (void)n;
  }
}

// The descriptor keys are read from.
int ScreenRendererInputFd() {
  return gRender.screen != nullptr && gRender.in != nullptr ? fileno(gRender.in) : -1;
}

}  // namespace tamlex::platform::local
