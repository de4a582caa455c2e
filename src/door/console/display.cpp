// Display of text files to both sides: the variant chosen by the caller's
// graphics level, one section between marks (its text ending at a Ctrl-Z),
// the local copy drawn through the
// ANSI interpreter, Ctrl-S to pause and Ctrl-C or Ctrl-K to break off.
#include "door/console/display.h"

#include <limits.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "door/console/console.h"
#include "door/dropfile/session.h"
#include "platform/dos/dosfile.h"
#include "platform/dos/program.h"
#include "serial/port.h"
#include "door/console/console_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::serial;
using namespace tamlex::dropfile;

namespace tamlex::console {

namespace {

}  // namespace

bool StopFlag() { return Console().stopFlag; }
void SetStopFlag(bool on) { ConsoleMutable().stopFlag = on; }


namespace {

constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kCtrlK = 11;
constexpr uint8_t kCtrlS = 19;
constexpr uint8_t kCtrlZ = 26;

// Extension tried for each graphics level, from the caller's level down to 0.
constexpr const char* kVariantExtension[] = {"", "", ".ASC", ".ANS", ".MUS", ".ANS"};
constexpr int kTopVariant = 5;

// Reads a display file in blocks; a read error stops the program like every
// other failed file operation.
struct DisplayReader {
  DosFile file;
  std::string name;
  char buf[512];
  size_t got = 0, pos = 0;
  bool atEnd = false;

  // The next byte, or -1 at the end of the file.
  int Next() {
    if (pos == got) {
      if (atEnd) return -1;
      int err = DosRead(file, buf, sizeof buf, got);
      DosCheck(err, name);
      pos = 0;
      if (got == 0) {
        atEnd = true;
        return -1;
      }
    }
    return static_cast<uint8_t>(buf[pos++]);
  }
};

// The file to show for a name: a name with an extension as it is, otherwise the
// first variant that exists. Empty when none does.
std::string ChooseFile(const std::string& name) {
  if (name.find('.') != std::string::npos) return name;
  int level = Session().graphicsMode > kTopVariant ? kTopVariant : Session().graphicsMode;
  for (int i = level; i >= 0; --i) {
    std::string candidate = name + kVariantExtension[i];
    if (FileExists(candidate)) return candidate;
  }
  return "";
}

// Reads a key for the display's pause and break tests. A caller's key sequence
// arrives as a local key code, and cursor down is the code of Ctrl-C; typed
// ahead while a screen is drawn it must not break the screen off, so it counts
// as an ordinary key.
uint8_t ReadDisplayKey() {
  const uint8_t key = ConsoleReadKey();
  return Console().lastKeyWasSequence ? ' ' : key;
}

// The directory a host path names its file in, made absolute against the
// working directory (links and dots are left as they are); the path itself
// when the working directory cannot be had.
std::string HostDirectory(const std::string& host) {
  std::string full = host;
  if (full.empty() || full[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return host;
    full = std::string(cwd) + "/" + host;
  }
  const size_t slash = full.find_last_of('/');
  return slash == 0 ? std::string("/") : full.substr(0, slash);
}

// Tells the sysop, on standard error and at the end, where a missing display
// file was looked for: the directory its name leads to on this machine. Said
// once for each name, however often the screen is drawn again.
void ReportMissing(const std::string& name) {
  std::string host;
  std::string where;
  if (DosResolvePath(name, host) == kDosOk) {
    where = "looked for it in " + HostDirectory(host);
  } else {
    where = "the directory of " + name + " is not there";
  }
  const std::string line = "Tamlex: " + name + " is missing: " + where;
  for (const std::string& said : ProgramLastWordsList())
    if (said == line) return;
  ProgramLastWords(line);
}

}  // namespace

// True when the file can be opened for reading.
bool FileExists(const std::string& name) { return DosFileExists(name); }

// Shows one section of a display file on both sides.
void DisplayFile(uint8_t section, const std::string& name) {
  bool savedAnsi = ConsoleMutable().ansiOnLocal;
  ConsoleMutable().ansiOnLocal = true;

  DisplayReader reader;
  reader.name = name;
  std::string chosen = ChooseFile(name);
  if (chosen.empty() || DosOpen(reader.file, chosen, DosMode::kRead) != kDosOk) {
    ConsoleWriteLine("File " + name + " missing - please inform sysop");
    ReportMissing(name);
    ConsoleMutable().stopFlag = true;
    ConsoleMutable().ansiOnLocal = savedAnsi;
    return;
  }
  reader.name = chosen;

  // A file that ends before the section starts shows nothing.
  int ch = 0;
  for (int marks = 0; marks < section && ch >= 0;) {
    ch = reader.Next();
    if (ch == kSectionMark) ++marks;
  }

  // Ctrl-Z ends the text of a section: art packs put their SAUCE record after
  // it, which is not for showing.
  uint8_t keyInHand = ' ';
  while (ch >= 0) {
    ch = reader.Next();
    if (ch < 0 || ch == kSectionMark || ch == kCtrlZ) break;
    if (ConsoleKeyWaiting()) keyInHand = ReadDisplayKey();
    if (keyInHand == kCtrlS) keyInHand = ReadDisplayKey();
    if (keyInHand == kCtrlC || keyInHand == kCtrlK) {
      DosCheck(DosClose(reader.file), chosen);
      // A local session has no port to purge.
      if (!Session().localMode) PortPurgeOutput();
      ConsoleWriteLine("");
      ConsoleMutable().ansiOnLocal = savedAnsi;
      return;
    }
    ConsoleWriteChar(static_cast<uint8_t>(ch));
  }
  DosCheck(DosClose(reader.file), chosen);
  ConsoleMutable().ansiOnLocal = savedAnsi;
  ConsoleSetForeground(7);
}

}  // namespace tamlex::console
