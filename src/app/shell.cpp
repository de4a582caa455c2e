// The main sequence from start to end: module set-up, /Z, the program
// configuration, the door start-up, the log, the access mode, the main prompt.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "app/app.h"
#include "base/ascii.h"
#include "base/visible.h"
#include "door/console/console.h"
#include "door/console/watch.h"
#include "door/dropfile/session.h"
#include "door/startup/startup.h"
#include "editor/editor.h"
#include "fields/postcode.h"
#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/local/keyboard.h"
#include "platform/local/screen.h"
#include "platform/pc/fossil_driver.h"
#include "platform/pc/intcall.h"
#include "serial/port.h"
#include "serial/uart_driver.h"
#include "userfile/userfile.h"
#include "app/app_state.h"

using namespace tamlex::base;
using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::platform::line;
using namespace tamlex::platform::pc;
using namespace tamlex::formats;
using namespace tamlex::serial;
using namespace tamlex::dropfile;
using namespace tamlex::console;
using namespace tamlex::startup;
using namespace tamlex::userfile;
using namespace tamlex::fields;
using namespace tamlex::editor;

namespace tamlex::app {

namespace {

const char* const kConfigProblem = "There Is A Problem With Tamlex.CFG Try Running SETUP.EXE again";

const char* const kScreenNeeds = "it needs a terminal of at least 80x24 cells that can place the cursor";


// True when the channel value is the program's standard input and output.
bool IsStdio(const std::string& value) { return value.rfind("stdio", 0) == 0; }

// Takes a terminal for the local screen; when it cannot show the screen, one
// line on standard error says what it needs, and the program goes on without.
void StartRenderer(const char* tty) {
  std::string why;
  if (ScreenRendererStart(tty, &why)) return;
  AppMutable().localScreen.missing = why;
  AppMutable().localScreen.reported = true;
  // The reason may quote TERM, which can hold anything.
  std::fprintf(stderr, "Tamlex: no local screen%s: %s (%s)\n", tty != nullptr ? " on TAMLEX_LOCAL_TTY" : "",
               TerminalSafeText(why).c_str(), kScreenNeeds);
  std::fflush(stderr);
}

// The local screen on standard output, when that is a terminal.
void StartOnStandardOutput() {
  if (!isatty(STDOUT_FILENO)) {
    AppMutable().localScreen.missing = "standard output is not a terminal";
    return;
  }
  StartRenderer(nullptr);
}

// The local screen goes to TAMLEX_LOCAL_TTY when given, else to standard output
// when that is a terminal no caller's line may use; otherwise the choice waits
// for the session (ChooseLocalScreen).
void StartLocalScreen() {
  std::string tty = EnvGet("TAMLEX_LOCAL_TTY");
  if (!tty.empty()) {
    StartRenderer(tty.c_str());
    return;
  }
  for (int n = 1; n <= 9; ++n) {
    if (IsStdio(ChannelPortValue(n))) {
      AppMutable().localScreen.waitForSession = true;
      AppMutable().localScreen.missing = "standard output may be the caller's line";
      ProgramSetStdoutReserved(true);
      return;
    }
  }
  StartOnStandardOutput();
}

// A local session's user is the person at the terminal on standard input and
// output: TAMLEX_LOCAL_TTY is for watching a caller, so the screen leaves it
// for that terminal when there is one that can hold it (and stays, or stays
// missing, when there is not).
void MoveToStandardOutput() {
  const std::string tty = EnvGet("TAMLEX_LOCAL_TTY");
  if (tty.empty() || !isatty(STDOUT_FILENO)) return;
  const bool onTty = ScreenRendererActive();
  if (onTty) ScreenRendererStop();
  std::string why;
  if (ScreenRendererStart(nullptr, &why)) return;
  if (onTty) {
    ScreenRendererStart(tty.c_str());
  } else {
    AppMutable().localScreen.missing = why;
  }
}

// Once the session is known: standard input and output belong to the caller
// only when the caller's line is stdio; a local session uses them as the
// sysop's screen and keyboard. A local session without a screen could never be
// answered, so it ends at once, with one line on standard error in all.
void ChooseLocalScreen() {
  const bool local = Session().dropFileKind != kDoorSys || Session().localMode;
  if (AppMutable().localScreen.waitForSession) {
    AppMutable().localScreen.waitForSession = false;
    if (local || !IsStdio(ChannelPortValue(Session().comPort))) {
      ProgramSetStdoutReserved(false);
      StartOnStandardOutput();
    }
  } else if (local) {
    MoveToStandardOutput();
  }
  if (local && !ScreenRendererActive() && !KeyboardScripted()) {
    const std::string line = "Tamlex: a local session needs the sysop's screen and keyboard: " +
                             AppMutable().localScreen.missing + " (" + kScreenNeeds + ")";
    if (AppMutable().localScreen.reported) {
      ProgramAddLastWords(line);
    } else {
      ProgramLastWords(line);
    }
    ProgramHalt(1);
  }
}

// A listen: line waiting for its caller says so on the local screen (standard
// error without one), where the sysop can give the wait up.
void ShowLineWait(const std::string& line) {
  if (!ScreenRendererActive()) {
    std::fprintf(stderr, "%s\n", TerminalSafeText(line).c_str());
    std::fflush(stderr);
    return;
  }
  ScreenWriteLine(line);
  ScreenWriteLine("Escape or Q gives up the wait.");
  ScreenFlush();
}

// Escape or Q from the sysop ends the wait as a caller who hung up would.
bool GiveUpLineWait() {
  while (KeyboardKeyPressed()) {
    const uint8_t key = KeyboardReadKey();
    if (key == 0) {
      KeyboardReadKey();  // an extended key's scan code
    } else if (key == kKeyEscape || key == 'q' || key == 'Q') {
      ProgramRequestHangup();
      return true;
    }
  }
  return false;
}

// A parameter that is no switch of the door is ignored, as the door always
// did, but named (on standard error, or at the end when the local screen is
// drawn there), so that a mistyped switch is seen.
void NoteUnknownSwitches() {
  for (int i = 1; i <= ParamCount(); ++i) {
    const std::string p = ParamStr(i);
    const bool known =
        p.size() >= 2 && p[0] == '/' && std::string("BFHLMPRVWZ").find(UpperAscii(p[1])) != std::string::npos;
    if (!known)
      ProgramLastWords("Tamlex: unknown switch \"" + p + "\" is ignored (tamlex --help lists the switches)");
  }
}

// Hands the configuration and the access mode to the editor.
void BindEditor() {
  const ProgramConfig& cfg = AppMutable().config;
  EditorSettings settings = CurrentEditorSettings();
  settings.viewOnly = AppMutable().ViewOnly;
  settings.confirmEachChange = AppMutable().ConfirmEachChange;
  settings.keepPlainPassword = cfg.KeepPlainPassword;
  settings.showPasswordRemote = cfg.ShowPasswordRemote;
  settings.showPasswordLocal = cfg.ShowPasswordLocal;
  settings.listSecurityCeiling = cfg.ListSecurityCeiling;
  settings.logRecordOpened = LogRecordOpened;
  settings.logFieldChange = LogFieldChange;
  settings.logPasswordChanged = LogPasswordChanged;
  settings.logSaved = LogSaved;
  settings.logNotSaved = LogNotSaved;
  settings.logSaveFailed = LogSaveFailed;
  EditorSetSettings(settings);
  PostcodeBind(AppMutable().programDir + "PostCode.DAT", EditorRedrawAfterDialog);
}

// Logs the end by the caller's time.
void NoteTimeOut(WatchTimeOut why) {
  LogTimedOut(why == WatchTimeOut::kIdle ? "no key for " + std::to_string(App().idleSeconds) + " seconds"
                                         : "the caller's time ran out");
}

}  // namespace

// TAMLEX_IDLE_SECONDS: a whole number of seconds from 0 (no limit) to 86400;
// unset or anything else gives the default.
uint32_t IdleSecondsSetting() {
  const std::string text = EnvGet("TAMLEX_IDLE_SECONDS");
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
    return kDefaultIdleSeconds;
  }
  uint32_t value = 0;
  for (char c : text) value = value * 10 + static_cast<uint32_t>(c - '0');
  return value <= kMostIdleSeconds ? value : kDefaultIdleSeconds;
}

// TAMLEX_TIME_LIMIT: "off" (any case) ignores the drop file's time left.
bool TimeLimitSetting() { return UpperAscii(EnvGet("TAMLEX_TIME_LIMIT")) != "OFF"; }

// Only a caller's session has limits: the sysop at the keyboard never times
// out. The status row goes on row 25 of the sysop's terminal when it has one.
void StartSessionClock() {
  WatchClockSettings settings;
  if (!Session().localMode) {
    const int port = Session().comPort;
    settings.idleSeconds = IdleSecondsSetting();
    if (TimeLimitSetting()) settings.minutesLeft = static_cast<uint32_t>(Session().minutesLeft);
    const std::string value = ChannelPortValue(port);
    settings.line = "COM" + std::to_string(port) + (value.empty() ? "" : " " + value);
    settings.charset = *CallerCharsetName() != '\0' ? CallerCharsetName() : "CP437";
  }
  AppMutable().idleSeconds = settings.idleSeconds;
  settings.statusRow = ScreenRendererRows() >= kScreenRows;
  WatchSetTimeOutNotice(NoteTimeOut);
  WatchStartClock(settings);
}

int TamlexMain(int argc, char** argv) {
  std::vector<std::string> params(argv + 1, argv + argc);
  ParamsSet(params);
  ProgramInstallSignalHandlers();
  IntResetHandlers();   // the machine's interrupt services
  FossilDriverInstall();  // and the resident FOSSIL driver a BBS would load

  UartInit();
  PortDefaults();
  DetectMultitasker();

  ParseProgramDir();
  if (!LoadProgramConfig()) {
    NoteUnknownSwitches();
    ScreenClearWindow();
    ScreenWriteLine(kConfigProblem);
    // On standard error, not standard output, which may be the caller's line.
    ProgramLastWords(kConfigProblem);
    ProgramHalt(1);
  }
  AppMutable().userFilePath = AppMutable().config.UserFileDir + "USERS.BBS";
  UserFileBind(AppMutable().userFilePath);
  UserFileSetProgress({ConsoleSetColours, ConsoleWriteAt, ConsoleGotoXY});

  StartLocalScreen();
  NoteUnknownSwitches();
  StartupSetSessionKnownHook(ChooseLocalScreen);
  ChannelSetWaitWatch({ShowLineWait, GiveUpLineWait});
  DoorInit(App().programDir + "Tamlex.Cfg", App().config);
  LogLoad();
  WatchSetHangupNotice(LogSysopHangup);
  WatchSetCarrierNotice(LogCarrierDropped);
  StartSessionClock();
  DecideAccessMode();
  BindEditor();
  RunMainPrompt();
  LogClose();
  ProgramHalt(0);
}

}  // namespace tamlex::app
