// Door initialisation: the console's first state, the door's switches, the
// control-file check, the sysop and FOSSIL settings from the configuration
// record, the caller from the drop file, the caller's line and the first
// colours.
#include <string>

#include "base/ascii.h"
#include "base/reset.h"
#include "door/console/ansi.h"
#include "door/console/console.h"
#include "door/console/display.h"
#include "door/console/watch.h"
#include "door/dropfile/session.h"
#include "door/startup/startup.h"
#include "platform/dos/dosfile.h"
#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/local/screen.h"
#include "serial/port.h"
#include "serial/uart_driver.h"
#include "door/startup/startup_state.h"

using namespace tamlex::base;
using namespace tamlex::formats;
using namespace tamlex::platform::dos;
using namespace tamlex::platform::line;
using namespace tamlex::platform::local;
using namespace tamlex::serial;
using namespace tamlex::dropfile;
using namespace tamlex::console;

namespace tamlex::startup {

namespace {
StartupState gStartup;
}  // namespace

const StartupState& Startup() { return gStartup; }
StartupState& StartupMutable() { return gStartup; }


namespace {

constexpr size_t kConfigPathWidth = 79;
constexpr size_t kBaseNameWidth = 8;
constexpr size_t kExtensionWidth = 4;  // the dot included
constexpr size_t kSuffixWidth = 2;
constexpr const char* kFallbackControlFile = "qorvel.ctl";

// Clears the local screen and puts the door's window (rows 1 to 24) in place.
void ClearLocalWindow() {
  ScreenSetWindow(1, 1, kScreenCols, kScreenRows);
  ScreenClearWindow();
  ScreenSetWindow(1, 1, kScreenCols, kScreenRows - 1);
}

// The pause after a line that cannot be opened.
constexpr unsigned kPortFailurePauseMs = 3000;

// Why the caller's line could not be opened, as one line for the sysop.
std::string PortFailureReason() {
  const uint8_t port = Session().comPort;
  if (!Session().useFossil && port > kUartLastPort) {
    return "Tamlex: the built-in UART driver serves COM1 to COM4, not COM" + std::to_string(port) +
           ": set UseFossilDriver=yes in Tamlex.CFG (tamlex-setup) for COM5 to COM9";
  }
  if (!ChannelLastFailure().empty()) return ChannelLastFailure();
  return "Tamlex: COM" + std::to_string(port) + " could not be opened";
}

// Reports the line that could not be opened on the local screen: the line end,
// the FOSSIL driver's advice, then why; all of it is also the last words. A
// hangup that ended the wait for the line ends the door as a dropped caller.
void ReportPortFailure() {
  if (ProgramHangupRequested()) CarrierLost();
  ScreenWriteLine("");
  if (Session().useFossil) {
    for (const char* line : {"Fossil was not initialized properly! You should change to INTERNAL",
                             "communications routines."}) {
      ScreenWriteLine(line);
      ProgramLastWords(line);
    }
  }
  const std::string reason = PortFailureReason();
  ScreenWriteLine(reason);
  ProgramLastWords(reason);
  // A BBS that writes every kind of drop file: the line may be in the other one.
  if (!Session().door32 && ChannelPortValue(Session().comPort).empty() && DropFilePresent("DOOR32.SYS")) {
    const std::string other = "Tamlex: DOOR32.SYS lies beside DOOR.SYS: /P<dir>/DOOR32.SYS reads it instead";
    ScreenWriteLine(other);
    ProgramLastWords(other);
  }
}

// Tells the program that the session's kind of line is known.
void SessionKnown() {
  if (gStartup.sessionKnown != nullptr) gStartup.sessionKnown();
}

}  // namespace

// Everything back to the program-start values (tests).
void StartupReset() {
  gStartup = StartupState{};
}

// Installs what runs once the session's kind of line is known.
void StartupSetSessionKnownHook(SessionKnownHook hook) { gStartup.sessionKnown = hook; }

// Prepares the door session; ends the program when the caller's line cannot
// be opened.
void DoorInit(const std::string& configPath, const ProgramConfig& config) {
  gStartup.configPath = configPath;
  gStartup.config = config;
  gStartup.identification.clear();
  AnsiReset();
  SetStartVideoMode(static_cast<uint16_t>(ScreenVideoMode()));

  DoorSession session = Session();
  session.useFossil = false;
  session.comPort = 0;
  SessionSet(session);
  gStartup.ripRequested = false;
  ConsoleBeginSession();
  ConsoleSetTimeSlice(GiveTimeSlice);

  ClearLocalWindow();
  DoorShutdownInstall();
  LoadDoorSettings();

  SetStopFlag(false);
  ClearLocalWindow();
  ScreenSetTextColor(7);
  ScreenSetTextBackground(0);

  if (Session().dropFileKind != kDoorSys) SessionKnown();
  ReadDropFile();
  if (Session().dropFileKind == kDoorSys) SessionKnown();

  if (!Session().localMode) {
    PortSetKeepActive(Session().fossilKeepActive);
    if (Session().useFossil) {
      PortUseFossil(gStartup.identification);
    } else {
      PortUseUart();
    }
    OpenDoorPort();
    if (!Port().portOpened) {
      ReportPortFailure();
      DelayMs(kPortFailurePauseMs);
      ProgramHalt(0);
    }
  }

  if (gStartup.ripRequested && Session().localMode) SessionSetGraphics(kGraphicsRip);
  if (Session().graphicsMode != kGraphicsRip) {
    if (DetectRip()) SessionSetGraphics(kGraphicsRip);
  } else {
    DetectCharset();
  }

  ConsoleSendStartColours();
  if (!gStartup.keepNetworkClass && gStartup.multitaskerKind == kTaskerDosNetwork) {
    gStartup.multitaskerKind = kTaskerDos5;
  }
  ShowEnvironment(gStartup.identification);
}

// The door's settings from the command line and the configuration record.
void LoadDoorSettings() {
  DoorSession session = Session();
  gStartup.switchMode = kSwitchDoorSys;
  session.lockedSpeed = 0;
  session.localScreenOff = false;
  gStartup.keepNetworkClass = false;
  session.useFossil = false;
  session.dropFilePath.clear();
  session.dropFileName.clear();
  gStartup.configSuffix.clear();

  SessionSet(session);
  ParseDoorSwitches();
  session = Session();
  ApplyConfigSuffix();

  // Only the control file's existence matters; nothing is read from it.
  if (!DosFileExists(gStartup.configPath) && !DosFileExists(kFallbackControlFile)) {
    DoorSettingsError("Configuration file, " + gStartup.configPath + ", is missing!");
  }

  std::string first, last;
  const std::string& sysop = gStartup.config.SysopName;
  const size_t blank = sysop.find(' ');
  if (blank == std::string::npos) {
    first = sysop;
  } else {
    first = sysop.substr(0, blank);
    last = sysop.substr(blank + 1);
  }
  session.sysopFirstName = CutToWidth(first, kNameWidth);
  session.sysopLastName = CutToWidth(last, kNameWidth);

  session.dropFileKind = kDoorSys;
  if (gStartup.config.UseFossilDriver) session.useFossil = true;
  if (gStartup.config.FossilPreset) {
    session.useFossil = true;
    session.fossilKeepActive = true;
  }
  if (gStartup.switchMode == kSwitchMaintenance) {
    session.dropFileKind = kMaintenanceLogon;
  } else if (gStartup.switchMode == kSwitchLocal) {
    session.dropFileKind = kLocalLogon;
  }
  SessionSet(session);
}

// Reads the door's switches from the program parameters; the last of a kind
// counts, and parameters that are not door switches are left alone.
void ParseDoorSwitches() {
  DoorSession session = Session();
  for (int i = 1; i <= ParamCount(); ++i) {
    const std::string param = UpperAscii(ParamStr(i));
    if (param.size() < 2 || param[0] != '/') continue;
    const std::string value = param.substr(2);
    switch (param[1]) {
      case 'B': session.lockedSpeed = DropNumber(value); break;
      case 'F':
      case 'H': gStartup.switchMode = kSwitchMaintenance; break;
      case 'L': gStartup.switchMode = kSwitchLocal; break;
      case 'M': gStartup.configSuffix = CutToWidth(value, kSuffixWidth); break;
      case 'P': DropFileLocation(value, session.dropFilePath, session.dropFileName); break;
      case 'R': gStartup.ripRequested = true; break;
      case 'V': session.localScreenOff = true; break;
      case 'W': gStartup.keepNetworkClass = true; break;
      default: break;
    }
  }
  SessionSet(session);
}

// Puts the /M suffix between the base name and the extension of the control
// file's name: C:\BBS\Tamlex.Cfg with suffix 2 becomes C:\BBS\Tamlex2.Cfg.
void ApplyConfigSuffix() {
  const std::string path = CutToWidth(gStartup.configPath, kConfigPathWidth);
  const size_t sep = path.find_last_of("\\/:");
  const size_t nameStart = sep == std::string::npos ? 0 : sep + 1;
  const std::string dir = path.substr(0, nameStart);
  std::string name = path.substr(nameStart);
  std::string ext;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    ext = CutToWidth(name.substr(dot), kExtensionWidth);
    name.erase(dot);
  }
  gStartup.configPath = dir + CutToWidth(name, kBaseNameWidth) + gStartup.configSuffix + ext;
}

// A start-up problem on the local screen, between bells; the start-up goes on.
void DoorSettingsError(const std::string& message) {
  ScreenWrite("\a\a");
  ScreenWriteLine("ERROR: " + message);
  ScreenWrite("\a\a");
  DelayMs(2000);
}

// Opens the caller's line at the locked speed, or else the drop file's. The
// speed is set and the port marked in use only when the open succeeded, so the
// shutdown never drains or programs a line that was not opened. From then on the
// sysop can hang up on the caller with Alt-H.
void OpenDoorPort() {
  PortOpen(Session().comPort);
  if (!Port().portOpened) return;
  PortSetSpeed(Session().lockedSpeed != 0 ? Session().lockedSpeed : Session().connectSpeed);
  ConsoleSetPortInUse(true);
  WatchSysopHangupKey();
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kStartup, 0, StartupReset};
}  // namespace

}  // namespace tamlex::startup
