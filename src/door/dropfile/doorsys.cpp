// The DOOR.SYS reader: port, speed, name, security level, minutes left and
// graphics ability of the caller, taken from the first twenty lines of the
// host's drop file.
// Lines may end in CR LF or LF; anything after line 20 is never read.
#include <algorithm>
#include <string>

#include "door/dropfile/session.h"
#include "platform/dos/dosfile.h"
#include "platform/local/screen.h"
#include "door/dropfile/session_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;

namespace tamlex::dropfile {

namespace {

constexpr int kLastLineRead = 20;

// Port number from line 1: "COM2:" loses "COM", then its second character.
uint8_t PortFromLine(std::string line) {
  line.erase(0, std::min<size_t>(3, line.size()));
  if (line.size() >= 2) line.erase(1, 1);
  return static_cast<uint8_t>(DropNumber(line));
}

// Graphics ability from line 20; only the exact texts GR and RIP count.
uint8_t GraphicsFromLine(const std::string& line) {
  if (line == "GR") return kGraphicsAnsi;
  if (line == "RIP") return kGraphicsRip;
  return kGraphicsPlain;
}

}  // namespace

// Reads DOOR.SYS from dropFilePath into the session's caller fields.
void ReadDoorSys() {
  ScreenWriteLine("Opening \"DOOR.SYS\".");
  const std::string name = DropFilePath();
  DosText file;
  if (DosTextOpenRead(file, name) != kDosOk) DropFileError("Cannot load DOOR.SYS");
  bool atEof = false;
  for (int number = 1; number <= kLastLineRead; ++number) {
    const std::string line = DropFileReadLine(file, atEof, name);
    switch (number) {
      case 1:
        SessionState().comPort = PortFromLine(line);
        SessionState().localMode = SessionState().comPort == 0;
        break;
      case 5: SessionState().connectSpeed = DropNumber(line); break;
      case 10: SessionSetCallerName(line); break;
      case 15: SessionState().securityLevel = static_cast<uint16_t>(DropNumber(line)); break;
      case 19: SessionState().minutesLeft = std::max<int32_t>(DropNumber(line), 0); break;
      case 20: SessionState().graphicsMode = GraphicsFromLine(line); break;
      default: break;
    }
  }
  DosCheck(DosTextClose(file), name);
}

}  // namespace tamlex::dropfile
