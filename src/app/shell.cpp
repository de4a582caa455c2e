// The main sequence from start to end: module set-up, /Z, the program
// configuration, the door start-up, the log, the access mode, the main prompt.
#include <cstdio>
#include <unistd.h>

#include "app/app.h"
#include "door/console/console.h"
#include "door/console/watch.h"
#include "door/dropfile/session.h"
#include "door/startup/startup.h"
#include "editor/editor.h"
#include "fields/postcode.h"
#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/local/screen.h"
#include "platform/pc/fossil_driver.h"
#include "platform/pc/intcall.h"
#include "serial/port.h"
#include "serial/uart_driver.h"
#include "userfile/userfile.h"
#include "app/app_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::platform::line;
using namespace tamlex::platform::pc;
using namespace tamlex::config;
using namespace tamlex::serial;
using namespace tamlex::console;
using namespace tamlex::startup;
using namespace tamlex::userfile;
using namespace tamlex::fields;
using namespace tamlex::editor;

namespace tamlex::app {

namespace {

const char* const kConfigProblem = "There Is A Problem With Tamlex.CFG Try Running SETUP.EXE again";

// The local screen goes to TAMLEX_LOCAL_TTY when given, else to standard output
// when that is a terminal no caller's line uses.
void StartLocalScreen() {
  std::string tty = EnvGet("TAMLEX_LOCAL_TTY");
  if (!tty.empty()) {
    ScreenRendererStart(tty.c_str());
    return;
  }
  for (int n = 1; n <= 9; ++n) {
    std::string value = ChannelPortValue(n);
    if (value.rfind("stdio", 0) == 0) return;  // the caller owns standard output
  }
  if (isatty(STDOUT_FILENO)) ScreenRendererStart();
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
  settings.logSaved = LogSaved;
  settings.logNotSaved = LogNotSaved;
  settings.logSaveFailed = LogSaveFailed;
  EditorSetSettings(settings);
  PostcodeBind(AppMutable().programDir + "PostCode.DAT", EditorRedrawNoNotice);
}

}  // namespace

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
    ScreenClearWindow();
    ScreenWriteLine(kConfigProblem);
    std::printf("%s\n", kConfigProblem);
    std::fflush(stdout);
    ProgramHalt(1);
  }
  AppMutable().userFilePath = AppMutable().config.UserFileDir + "USERS.BBS";
  UserFileBind(AppMutable().userFilePath);
  UserFileSetProgress({ConsoleSetColours, ConsoleWriteAt, ConsoleGotoXY});

  StartLocalScreen();
  DoorInit(App().programDir + "Tamlex.Cfg", App().config);
  LogLoad();
  WatchSetHangupNotice(LogSysopHangup);
  DecideAccessMode();
  BindEditor();
  RunMainPrompt();
  LogClose();
  ProgramHalt(0);
}

}  // namespace tamlex::app
