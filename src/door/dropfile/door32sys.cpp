// The DOOR32.SYS reader: the common eleven-line drop file of BBSes that hand the
// door the caller's line as an open descriptor instead of naming a COM port.
// Lines: 1 comm type (0 local, 1 serial, 2 telnet socket), 2 the descriptor,
// 3 line speed, 4 BBS software, 5 user record number, 6 real name, 7 alias,
// 8 security level, 9 minutes left, 10 emulation, 11 node number. The door takes
// the line, speed, real name, level, minutes left and emulation; it reads no
// further than line 10, with the line and number rules DOOR.SYS is read by.
// The file names no COM port: a descriptor it hands over is bound to COM1 for
// the run, so that either port driver serves it like any other line, and a
// handle below 1 leaves COM1 to TAMLEX_COM1 (some BBSes write -1 and pass the
// caller on another way).
#include <algorithm>
#include <string>

#include "door/dropfile/session.h"
#include "platform/dos/dosfile.h"
#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/local/screen.h"
#include "door/dropfile/session_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::line;
using namespace tamlex::platform::local;

namespace tamlex::dropfile {

namespace {

constexpr int kLastLineRead = 10;
constexpr uint8_t kLinePort = 1;  // the port a handed-over line is bound to
// A line that cannot be used ends the door as a port that cannot be opened does.
constexpr unsigned kLineFailurePauseMs = 3000;

enum : int32_t { kCommLocal = 0, kCommSerial = 1, kCommTelnet = 2 };

// Emulation numbers of line 10 and the graphics mode each gives; any other
// number is plain text.
struct Emulation {
  int32_t number;
  uint8_t graphicsMode;
};
constexpr Emulation kEmulations[] = {
    {0, kGraphicsPlain},  // ASCII
    {1, kGraphicsAnsi},   // ANSI
    {2, kGraphicsAnsi},   // Avatar: its terminals speak ANSI too
    {3, kGraphicsRip},    // RIP
    {4, kGraphicsAnsi},   // Max Graphics
};

// The graphics mode of an emulation line.
uint8_t GraphicsFromEmulation(const std::string& line) {
  const int32_t number = DropNumber(line);
  for (const Emulation& e : kEmulations) {
    if (e.number == number) return e.graphicsMode;
  }
  return kGraphicsPlain;
}

// Reports a line the door cannot use on the local screen and standard error
// and ends the program before any port is opened.
[[noreturn]] void LineHandoverError(const std::string& message) {
  ScreenWriteLine("");
  ScreenWriteLine(message);
  ProgramLastWords(message);
  DelayMs(kLineFailurePauseMs);
  ProgramHalt(0);
}

// Checks the descriptor DOOR32.SYS hands over and binds it to the line's port:
// a telnet line must be a socket, a serial line a terminal or a socket.
void BindHandedLine(int32_t commType, int32_t handle) {
  const bool telnet = commType == kCommTelnet;
  if (handle < 1) {
    if (ChannelPortValue(kLinePort).empty()) {
      LineHandoverError("Tamlex: DOOR32.SYS hands over no descriptor (" + std::to_string(handle) +
                        ") and TAMLEX_COM1 is not set: set it to stdio for a door run on the caller's "
                        "terminal or to tcp:HOST:PORT for a socket door");
    }
    return;
  }
  const DescriptorKind kind = ChannelDescriptorKind(handle);
  const bool fits = telnet ? kind == DescriptorKind::kSocket
                           : kind == DescriptorKind::kTerminal || kind == DescriptorKind::kSocket;
  if (!fits) {
    const std::string is = kind == DescriptorKind::kNotOpen ? "it is not open"
                                                             : std::string("it is ") + ChannelDescriptorKindName(kind);
    LineHandoverError("Tamlex: DOOR32.SYS hands over descriptor " + std::to_string(handle) + " as " +
                      (telnet ? "a telnet socket" : "a serial line") + ", but " + is);
  }
  ChannelBindPort(kLinePort, "fd:" + std::to_string(handle) + (telnet ? ",telnet" : ""));
}

}  // namespace

// Reads DOOR32.SYS from dropFilePath into the session's caller fields and binds
// the line it hands over.
void ReadDoor32Sys() {
  ScreenWriteLine("Opening \"DOOR32.SYS\".");
  const std::string name = DropFilePath();
  DosText file;
  if (DosTextOpenRead(file, name) != kDosOk) DropFileError("Cannot load DOOR32.SYS");
  bool atEof = false;
  int32_t commType = 0, handle = 0;
  for (int number = 1; number <= kLastLineRead; ++number) {
    const std::string line = DropFileReadLine(file, atEof, name);
    switch (number) {
      case 1: commType = DropNumber(line); break;
      case 2: handle = DropNumber(line); break;
      case 3: SessionState().connectSpeed = DropNumber(line); break;
      case 6: SessionSetCallerName(line); break;
      case 8: SessionState().securityLevel = static_cast<uint16_t>(DropNumber(line)); break;
      case 9: SessionState().minutesLeft = std::max<int32_t>(DropNumber(line), 0); break;
      case 10: SessionState().graphicsMode = GraphicsFromEmulation(line); break;
      default: break;
    }
  }
  DosCheck(DosTextClose(file), name);

  if (commType == kCommLocal) {
    SessionState().comPort = 0;
    SessionState().localMode = true;
    return;
  }
  if (commType != kCommSerial && commType != kCommTelnet) {
    LineHandoverError("Tamlex: DOOR32.SYS comm type " + std::to_string(commType) +
                      " is none of 0 (local), 1 (serial) and 2 (telnet)");
  }
  BindHandedLine(commType, handle);
  SessionState().comPort = kLinePort;
  SessionState().localMode = false;
}

}  // namespace tamlex::dropfile
