// Loading the program configuration "Tamlex.CFG" from the program directory
// given by /Z, and the one byte read from the host's Config.RA.
#include "app/app.h"
#include "base/reset.h"
#include "door/console/console.h"
#include "door/console/display.h"
#include "formats/config_ra.h"
#include "platform/dos/dosfile.h"
#include "platform/dos/program.h"
#include "app/app_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::formats;
using namespace tamlex::console;

namespace tamlex::app {

namespace {
AppState gApp;
}  // namespace

const AppState& App() { return gApp; }
AppState& AppMutable() { return gApp; }


void AppReset() { gApp = AppState{}; }

// Every /Z parameter appends its directory to the program directory.
void ParseProgramDir() {
  for (int i = 1; i <= ParamCount(); ++i) {
    std::string p = ParamStr(i);
    if (p.size() >= 2 && p[0] == '/' && (p[1] == 'Z' || p[1] == 'z')) {
      gApp.programDir += p.substr(2);
      if (gApp.programDir.empty() || gApp.programDir.back() != '\\') gApp.programDir += '\\';
    }
  }
}

// Reads program directory + "Tamlex.CFG"; false when missing, unreadable or short.
bool LoadProgramConfig() {
  DosFile f;
  std::string name = gApp.programDir + "Tamlex.CFG";
  if (DosOpen(f, name, DosMode::kRead) != kDosOk) return false;
  uint8_t raw[kConfigSize];
  int err = DosBlockRead(f, raw, kConfigSize);
  DosClose(f);
  if (err != kDosOk) return false;
  ConfigDecode(raw, gApp.config);
  return true;
}

// The path of Config.RA: the RA directory, a backslash when it does not end in a
// separator, and the name. The path is not cut, so long directories work too.
std::string HostConfigPath() {
  std::string dir = EnvGet("RA");
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir += '\\';
  return dir + "Config.RA";
}

// Reads MinPasswordLength from the host configuration, or shows the error and
// sets the stop flag when the file cannot be opened.
void ReadHostConfig() {
  std::string path = HostConfigPath();
  DosFile f;
  if (DosOpen(f, path, DosMode::kRead) != kDosOk) {
    ConsoleSetColours(12, 0);
    ConsoleClearScreen();
    ConsoleWriteAt(10, 5, "ERROR RA Variable Not Set");
    // The program ends right after this: the message and its cause are its last words.
    ProgramLastWords("ERROR RA Variable Not Set");
    ProgramLastWords("Tamlex: " + path + ": " + DosLastReason() + " (RA names the directory of the BBS's Config.RA)");
    SetStopFlag(true);
    return;
  }
  uint8_t b = 0;
  int err = DosSeek(f, kHostMinPasswordOffset);
  if (err == kDosOk) err = DosBlockRead(f, &b, 1);
  DosClose(f);
  DosCheck(err, path);
  gApp.MinPasswordLength = b;
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kApp, 0, AppReset};
}  // namespace

}  // namespace tamlex::app
