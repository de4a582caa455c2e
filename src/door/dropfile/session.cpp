// The session record, the choice between the three ways of filling its caller
// fields, and the text rules (names, numbers, capitals) the drop files share.
#include "door/dropfile/session.h"

#include <sys/stat.h>

#include "base/ascii.h"
#include "base/reset.h"
#include "platform/dos/dosfile.h"
#include "platform/dos/program.h"
#include "platform/local/screen.h"
#include "door/dropfile/session_state.h"

using namespace tamlex::base;
using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;

namespace tamlex::dropfile {

namespace {
DoorSession gSession;
}  // namespace

const DoorSession& Session() { return gSession; }
DoorSession& SessionState() { return gSession; }
void SessionSet(const DoorSession& session) { gSession = session; }
void SessionSetGraphics(uint8_t mode) { gSession.graphicsMode = mode; }
void SessionSetCharset(uint8_t charset, uint8_t chosenBy) {
  gSession.charset = charset;
  gSession.charsetChosenBy = chosenBy;
}

// The chosen character set in a word.
const char* CallerCharsetName() {
  if (gSession.charsetChosenBy == kCharsetNotChosen) return "";
  return gSession.charset == kCharsetUtf8 ? "UTF-8" : "CP437";
}

// The choice and its reason in one line.
std::string CallerCharsetReport() {
  const char* why = "";
  switch (gSession.charsetChosenBy) {
    case kCharsetAnswered: why = "the terminal answered the probe"; break;
    case kCharsetNoAnswer: why = "no answer to the probe"; break;
    case kCharsetBySetting: why = "set by TAMLEX_CHARSET"; break;
    case kCharsetByLine: why = "named by the line's value"; break;
    default: return "";
  }
  return std::string("Tamlex: the caller's character set was ") + CallerCharsetName() + " (" + why + ")";
}


// Back to the program-start values: everything zero, false or empty.
void SessionReset() { gSession = DoorSession{}; }

// True when a file of the name is in the drop-file directory (found without
// regard to case), whether or not it can be read.
bool DropFilePresent(const std::string& name) {
  std::string host;
  struct stat st {};
  return DosResolvePath(gSession.dropFilePath + name, host) == kDosOk && stat(host.c_str(), &st) == 0;
}

std::string DropFilePath() { return gSession.dropFilePath + gSession.dropFileName; }

namespace {

// Whether the drop file named is a DOOR32.SYS: by its name, else by its first
// line, which in a DOOR.SYS names the COM port.
bool NamedDropFileIsDoor32() {
  const std::string name = UpperAscii(gSession.dropFileName);
  if (name == "DOOR32.SYS" || name == "DOOR.SYS") return name == "DOOR32.SYS";
  DosText file;
  if (DosTextOpenRead(file, DropFilePath()) != kDosOk) return false;
  std::string first;
  bool atEof = false;
  const bool read = DosTextReadLine(file, first, atEof) == kDosOk;
  DosTextClose(file);
  return read && UpperAscii(first).rfind("COM", 0) != 0;
}

}  // namespace

// /P as a drop file or as a directory.
void DropFileLocation(const std::string& value, std::string& directory, std::string& name) {
  const size_t sep = value.find_last_of("\\/:");
  const std::string last = value.substr(sep == std::string::npos ? 0 : sep + 1);
  bool file = false;
  std::string host;
  struct stat st {};
  if (DosResolvePath(value, host) == kDosOk && stat(host.c_str(), &st) == 0) {
    file = S_ISREG(st.st_mode);
  } else {
    file = last.size() > 4 && UpperAscii(last.substr(last.size() - 4)) == ".SYS";
  }
  if (file && !last.empty()) {
    directory = CutToWidth(value.substr(0, sep == std::string::npos ? 0 : sep + 1), kPathWidth - 1);
    name = last;
    return;
  }
  directory = CutToWidth(value, kPathWidth - 1);
  if (directory.empty() || directory.back() != '\\') directory += '\\';
  name.clear();
}

// Fills the caller fields in the way dropFileKind names. A drop-file start
// reads the file /P names, else DOOR.SYS, or DOOR32.SYS when only that one is
// there.
void ReadDropFile() {
  gSession.connectSpeed = 0;
  gSession.minutesLeft = 0;
  switch (gSession.dropFileKind) {
    case kMaintenanceLogon: MaintenanceLogon(); break;
    case kLocalLogon: LocalLogon(); break;
    case kDoorSys:
      if (gSession.dropFileName.empty()) {
        gSession.dropFileName = !DropFilePresent("DOOR.SYS") && DropFilePresent("DOOR32.SYS") ? "DOOR32.SYS" : "DOOR.SYS";
      }
      gSession.door32 = NamedDropFileIsDoor32();
      if (gSession.door32) {
        ReadDoor32Sys();
      } else {
        ReadDoorSys();
      }
      break;
    default: break;
  }
}

// The maintenance identity: a start without a caller.
void MaintenanceLogon() {
  gSession.localMode = true;
  gSession.callerFirstName = "SYSTEM";
  gSession.callerLastName = "MAINTENANCE";
  gSession.graphicsMode = kGraphicsAnsi;
}

// Reports an unusable drop file on the local screen and ends the program; the
// error line is also the program's last words.
void DropFileError(const std::string& message) {
  ScreenWrite("\a\a");
  ScreenWriteLine("ERROR: " + message);
  ScreenWrite("\a\a");
  ProgramLastWords("ERROR: " + message);
  DelayMs(2000);
  ProgramHalt(0);
}

// The next line of a drop file, cut to its stored width; past the end it is
// empty. A read error stops the program with the run-time I/O report.
std::string DropFileReadLine(DosText& file, bool& atEof, const std::string& name) {
  std::string line;
  if (atEof) return line;
  DosCheck(DosTextReadLine(file, line, atEof), name);
  return CutToWidth(line, kLineWidth);
}

// The caller's first and last name from a full name, each cut to its width.
void SessionSetCallerName(const std::string& line) {
  std::string first, last;
  SplitName(line, first, last);
  gSession.callerFirstName = CutToWidth(first, kNameWidth);
  gSession.callerLastName = CutToWidth(last, kNameWidth);
}

// Splits a full name at its first space; later spaces are dropped.
void SplitName(const std::string& text, std::string& first, std::string& last) {
  first.clear();
  last.clear();
  bool inLast = false;
  for (char c : text) {
    if (c == ' ') {
      inLast = true;
    } else if (inLast) {
      last += c;
    } else {
      first += c;
    }
  }
}

namespace {
// Value of a hexadecimal digit, or -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Reads a whole line as a 32-bit number; anything that is not exactly a number
// gives 0. Hexadecimal takes any 32-bit pattern ($FFFFFFFF is -1), decimal the
// signed range.
int32_t DropNumber(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < line.size() && line[i] == '$') {
    hex = true;
    ++i;
  }
  const uint64_t base = hex ? 16 : 10;
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < line.size(); ++i) {
    int d = hex ? HexDigit(line[i]) : (line[i] >= '0' && line[i] <= '9' ? line[i] - '0' : -1);
    if (d < 0) return 0;
    value = value * base + static_cast<uint64_t>(d);
    if (value > limit) return 0;
    ++digits;
  }
  if (digits == 0) return 0;
  uint32_t bits = static_cast<uint32_t>(value);
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

// Cuts a text to the width of the counted string that stores it.
std::string CutToWidth(const std::string& s, size_t width) {
  return s.size() > width ? s.substr(0, width) : s;
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kDropfile, 0, SessionReset};
}  // namespace

}  // namespace tamlex::dropfile
