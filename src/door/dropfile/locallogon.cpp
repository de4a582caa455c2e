// Local logon: the caller is the person at the PC's keyboard, asked for a name
// on the local screen before any serial line is opened.
#include <cstdint>
#include <string>

#include "base/ascii.h"
#include "door/dropfile/session.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/local/keyboard.h"
#include "platform/local/screen.h"
#include "door/dropfile/session_state.h"

using namespace tamlex::base;
using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;

namespace tamlex::dropfile {

namespace {

constexpr uint8_t kBoxTopLeft = 0xDA, kBoxTopRight = 0xBF, kBoxBottomLeft = 0xC0,
                  kBoxBottomRight = 0xD9, kBoxHorizontal = 0xC4, kBoxVertical = 0xB3;
constexpr int kBoxInner = 31;

// One line of the logon box: a corner or side, the inner text, a corner or side.
std::string BoxLine(uint8_t left, const std::string& inner, uint8_t right) {
  return std::string(1, static_cast<char>(left)) + inner + std::string(1, static_cast<char>(right));
}

// Waits for the next local key; the terminal going away (or the BBS hanging
// the door up) ends the program in order instead of waiting forever.
uint8_t NextLocalKey() {
  while (!KeyboardKeyPressed() && !KeyboardScripted()) {
    if (ProgramHangupRequested()) ProgramHalt(0);
    IdleWait(kIdleForever);
  }
  return KeyboardReadKey();
}

// Reads one line from the local keyboard with echo and backspace editing.
// Extended keys and other control codes are ignored; at most kLineWidth
// characters are kept.
std::string ReadLocalLine() {
  std::string line;
  for (;;) {
    uint8_t key = NextLocalKey();
    if (key == 0) {
      NextLocalKey();  // the scan code of an extended key
      continue;
    }
    if (key == '\r') break;
    if (key == '\b') {
      if (!line.empty()) {
        line.pop_back();
        ScreenWrite("\b \b");
      }
      continue;
    }
    if (key < ' ' || key == 127) continue;
    if (line.size() < kLineWidth) {
      line += static_cast<char>(key);
      ScreenWriteChar(key);
    }
  }
  ScreenWriteLine("");
  return line;
}

}  // namespace

// Asks the local operator for a name; an empty answer logs the sysop on.
void LocalLogon() {
  SessionState().localMode = true;
  const std::string rule(kBoxInner, static_cast<char>(kBoxHorizontal));
  ScreenWriteLine("");
  ScreenWriteLine(BoxLine(kBoxTopLeft, rule, kBoxTopRight));
  ScreenWriteLine(BoxLine(kBoxVertical, std::string(10, ' ') + "Local Logon" + std::string(10, ' '),
                          kBoxVertical));
  ScreenWriteLine(BoxLine(kBoxBottomLeft, rule, kBoxBottomRight));
  ScreenWriteLine("");
  ScreenWriteLine("Please enter your name below (or leave blank for " + SessionState().sysopFirstName + " " +
                  SessionState().sysopLastName + "):");
  ScreenWrite(">");
  const std::string answer = ReadLocalLine();
  if (answer.empty()) {
    SessionState().callerFirstName = UpperAscii(SessionState().sysopFirstName);
    SessionState().callerLastName = UpperAscii(SessionState().sysopLastName);
  } else {
    std::string first, last;
    SplitName(UpperAscii(answer), first, last);
    SessionState().callerFirstName = CutToWidth(first, kNameWidth);
    SessionState().callerLastName = CutToWidth(last, kNameWidth);
    if (SessionState().callerLastName.empty()) {
      ScreenWriteLine("Please enter your last name:");
      ScreenWrite(">");
      SessionState().callerLastName = CutToWidth(UpperAscii(ReadLocalLine()), kNameWidth);
    }
  }
  SessionState().graphicsMode = kGraphicsAnsi;
  SessionState().securityLevel = 255;
}

}  // namespace tamlex::dropfile
