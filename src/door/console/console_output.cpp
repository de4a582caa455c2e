// Console output: text, cursor, clearing and colours on both screens. The
// caller's terminal always receives ANSI sequences; the ColourTracker remembers
// what it was last sent so that a colour it already shows is never sent again.
#include <string>

#include "base/reset.h"
#include "door/console/ansi.h"
#include "door/console/console.h"
#include "door/console/watch.h"
#include "door/dropfile/session.h"
#include "platform/local/screen.h"
#include "serial/port.h"
#include "door/console/console_state.h"

using namespace tamlex::platform::local;
using namespace tamlex::serial;
using namespace tamlex::dropfile;

namespace tamlex::console {

namespace {
ConsoleState gConsole;
}  // namespace

const ConsoleState& Console() { return gConsole; }
ConsoleState& ConsoleMutable() { return gConsole; }

// Console state and input routine back to the program-start values.
void ConsoleReset() { gConsole = ConsoleState{}; }

namespace {
// Joins the module reset registry (base/reset.h) beside the state it resets,
// so every program that holds the console's state also resets it.
const base::ResetJoin kResetJoin{base::ResetLayer::kConsole, 0, ConsoleReset};
}  // namespace

void ConsoleBeginSession() {
  gConsole.ansiOnLocal = false;
  gConsole.portInUse = false;
  gConsole.stackedInput.clear();
  gConsole.callerKeys = CallerKeyDecoder{};
  gConsole.startForeground = 7;
  gConsole.startBackground = 1;
}

void ConsoleSetPortInUse(bool inUse) { gConsole.portInUse = inUse; }

void ConsoleSendStartColours() {
  gConsole.currentForeground = 7;
  gConsole.currentBackground = 0;
  if (Session().graphicsMode == kGraphicsAnsi) {
    ConsoleSetForeground(gConsole.startForeground);
    ConsoleSetBackground(gConsole.startBackground);
  }
}


const char* const kScreenOffTitle = "Tamlex 1.0 - BBS User File Editor";

namespace {

constexpr char kEsc = '\x1b';

// PC colour index (value modulo 8) to the ANSI colour parameters.
constexpr int kAnsiForeground[8] = {30, 34, 32, 36, 31, 35, 33, 37};
constexpr int kAnsiBackground[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// Prefix of a foreground change by the class of the new colour (rows) and of the
// colour the caller shows now (columns); classes are 0-7, 8-15, 16-23, 24-31.
// A prefix starting with "0;" resets the terminal, so the background follows it.
constexpr const char* kForegroundPrefix[4][4] = {
    {"", "0;", "0;", "0;"},
    {"1;", "", "0;1;", "0;1;"},
    {"5;", "0;5;", "", "0;5;"},
    {"1;5;", "5;", "1;", ""},
};

// The prefix for going from colour `from` to colour `to`.
std::string ForegroundPrefix(int to, int from) {
  return kForegroundPrefix[(to / 8) & 3][(from / 8) & 3];
}

// True when the prefix starts by resetting the terminal.
bool IsReset(const std::string& prefix) { return prefix.rfind("0;", 0) == 0; }

// A control sequence: ESC "[" and the body.
std::string Csi(const std::string& body) { return std::string(1, kEsc) + "[" + body; }

// True when a caller is on the line.
bool Remote() { return !Session().localMode; }

// Moves the local cursor right on its row without drawing.
void LocalAdvance(size_t n) {
  ScreenGotoXY(ScreenWhereX() + static_cast<int>(n), ScreenWhereY());
}

// Local side of text output.
void LocalText(const std::string& s, bool lineEnd) {
  if (Session().localScreenOff) {
    LocalAdvance(s.size());
    if (lineEnd) {
      // CR LF move to the next line and scroll at the bottom, drawing nothing.
      ScreenWriteChar('\r');
      ScreenWriteChar('\n');
    }
  } else if (gConsole.ansiOnLocal) {
    AnsiLocalString(lineEnd ? s + "\r\n" : s);
  } else if (lineEnd) {
    ScreenWriteLine(s);
  } else {
    ScreenWrite(s);
  }
}

}  // namespace

// Sends a string to the caller after checking the carrier; a lost carrier ends
// the program.
void RemoteSend(const std::string& s) {
  if (!PortCarrier()) CarrierLost();
  for (char c : s) PortSendChar(static_cast<uint8_t>(c));
}

namespace {

// The local side of one character.
void LocalChar(uint8_t ch) {
  if (Session().localScreenOff) {
    LocalAdvance(1);
  } else if (gConsole.ansiOnLocal) {
    AnsiLocalChar(ch);
  } else {
    ScreenWriteChar(ch);
  }
}

// One character to the caller, then to the local side; out of line, so that a
// local session's path keeps nothing across a call.
[[gnu::noinline]] void RemoteAndLocalChar(uint8_t ch) {
  PortSendChar(ch);
  LocalChar(ch);
}

}  // namespace

// One character to both sides; the carrier is left to the port driver.
void ConsoleWriteChar(uint8_t ch) {
  if (Remote()) {
    RemoteAndLocalChar(ch);
  } else {
    LocalChar(ch);
  }
}

// Text to both sides without a line end.
void ConsoleWrite(const std::string& s) {
  if (Remote()) RemoteSend(s);
  LocalText(s, false);
}

// Text and a line end to both sides.
void ConsoleWriteLine(const std::string& s) {
  if (Remote()) RemoteSend(s + "\r\n");
  LocalText(s, true);
}

// Positions the cursor, then writes to both sides.
void ConsoleWriteAt(int column, int row, const std::string& s) {
  ConsoleGotoXY(column, row);
  ConsoleWrite(s);
}

// Positions the cursor and writes to the caller only, for text the local screen
// already shows; the local cursor is moved past it.
void ConsoleWriteAtRemote(int column, int row, const std::string& s) {
  ConsoleGotoXY(column, row);
  if (Remote()) RemoteSend(s);
  LocalAdvance(s.size());
}

// Writes on the local screen only, even while it is switched off.
void ConsoleWriteAtLocal(int column, int row, const std::string& s) {
  ScreenGotoXY(column, row);
  ScreenWrite(s);
}

// Text read from a file as the caller is sent it: a control byte or DEL could
// steer the caller's terminal (or, BS, CR and LF, draw over the screen), and no
// byte below 80h shows a glyph there, so each becomes the substitute.
std::string CallerVisibleText(const std::string& s) {
  std::string shown = s;
  for (char& c : shown) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F) c = static_cast<char>(kFileTextSubstitute);
  }
  return shown;
}

// Text read from a file to both sides: never obeyed. The caller gets the
// substitutes, the local screen draws every byte as its glyph.
void ConsoleWriteFileText(const std::string& s) {
  if (Remote()) RemoteSend(CallerVisibleText(s));
  if (Session().localScreenOff) {
    LocalAdvance(s.size());
  } else {
    for (char c : s) ScreenWriteGlyph(static_cast<uint8_t>(c));
  }
}

// Positions the cursor, then writes text read from a file to both sides.
void ConsoleWriteFileTextAt(int column, int row, const std::string& s) {
  ConsoleGotoXY(column, row);
  ConsoleWriteFileText(s);
}

// Text read from a file to the caller only, the local cursor moved past it.
void ConsoleWriteFileTextAtRemote(int column, int row, const std::string& s) {
  ConsoleWriteAtRemote(column, row, CallerVisibleText(s));
}

// Text read from a file on the local screen only, each byte as its glyph.
void ConsoleWriteFileTextAtLocal(int column, int row, const std::string& s) {
  ScreenGotoXY(column, row);
  for (char c : s) ScreenWriteGlyph(static_cast<uint8_t>(c));
}

// Moves the cursor on both sides; the local screen ignores places outside its window.
void ConsoleGotoXY(int column, int row) {
  ScreenGotoXY(column, row);
  if (Remote()) RemoteSend(Csi(std::to_string(row) + ";" + std::to_string(column) + "f"));
}

// Clears both screens; with the local screen off the notice is drawn again.
void ConsoleClearScreen() {
  if (Remote()) RemoteSend(Csi("2J"));
  if (Session().localScreenOff) {
    ScreenSetTextColor(gConsole.startForeground);
    ScreenSetTextBackground(gConsole.startBackground);
  }
  ScreenClearWindow();
  if (Session().localScreenOff) {
    std::string title = kScreenOffTitle;
    ScreenGotoXY((kScreenCols - static_cast<int>(title.size())) / 2, 10);
    ScreenWrite(title);
    ScreenGotoXY(26, 12);
    ScreenWrite("Local screen mode turned off.");
    ScreenGotoXY(1, 1);
  }
}

// Sets the text colour (0-31) on both sides.
void ConsoleSetForeground(int colour) {
  if (colour < 0 || colour > 31 || colour == gConsole.currentForeground) return;
  if (!Session().localScreenOff) ScreenSetTextColor(colour);
  if (Remote()) {
    int bg = gConsole.currentBackground;
    if (bg == 0 && colour == 7) {
      RemoteSend(Csi("0m"));
    } else {
      std::string prefix = ForegroundPrefix(colour, gConsole.currentForeground);
      std::string p = prefix + std::to_string(kAnsiForeground[colour % 8]);
      if (IsReset(prefix) && bg != 0) p += ";" + std::to_string(kAnsiBackground[bg]);
      RemoteSend(Csi(p + "m"));
    }
  }
  gConsole.currentForeground = static_cast<uint8_t>(colour);
}

// Sets the background colour (0-7) on both sides.
void ConsoleSetBackground(int colour) {
  if (colour < 0 || colour > 7 || colour == gConsole.currentBackground) return;
  if (!Session().localScreenOff) ScreenSetTextBackground(colour);
  gConsole.currentBackground = static_cast<uint8_t>(colour);
  if (Remote()) {
    if (colour == 0 && gConsole.currentForeground == 7) {
      RemoteSend(Csi("0m"));
    } else {
      RemoteSend(Csi(std::to_string(kAnsiBackground[colour]) + "m"));
    }
  }
}

// Sets foreground and background together with one sequence when both change.
void ConsoleSetColours(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 7) return;
  bool fgDiffers = foreground != gConsole.currentForeground;
  bool bgDiffers = background != gConsole.currentBackground;
  if (!fgDiffers && !bgDiffers) return;
  if (!bgDiffers) {
    ConsoleSetForeground(foreground);
    return;
  }
  if (!fgDiffers) {
    ConsoleSetBackground(background);
    return;
  }
  if (!Session().localScreenOff) {
    ScreenSetTextColor(foreground);
    ScreenSetTextBackground(background);
  }
  if (Remote()) {
    if (background == 0 && foreground == 7) {
      RemoteSend(Csi("0m"));
    } else {
      std::string prefix = ForegroundPrefix(foreground, gConsole.currentForeground);
      std::string p = prefix + std::to_string(kAnsiForeground[foreground % 8]);
      if (background != 0 || !IsReset(prefix)) p += ";" + std::to_string(kAnsiBackground[background]);
      RemoteSend(Csi(p + "m"));
    }
  }
  gConsole.currentForeground = static_cast<uint8_t>(foreground);
  gConsole.currentBackground = static_cast<uint8_t>(background);
}

}  // namespace tamlex::console
