// The application shell: the main sequence, the program configuration, the
// activity log, the access mode and the main prompt.
#pragma once
#include <cstdint>
#include <string>

#include "formats/config.h"

namespace tamlex::app {

// Where the sysop's screen goes. With a COM port bound to stdio, standard
// output may be the caller's line: the choice waits until the session is known.
struct LocalScreenChoice {
  bool waitForSession = false;
  std::string missing;    // why there is no local screen
  bool reported = false;  // standard error has been told
};

struct AppState {
  formats::ProgramConfig config;
  std::string programDir;
  std::string userFilePath;
  uint8_t MinPasswordLength = 0;
  bool ViewOnly = true;
  bool ConfirmEachChange = true;
  std::string logPath;
  bool logAttached = false;
  uint32_t idleSeconds = 0;  // the caller's inactivity limit in force; 0: none
  LocalScreenChoice localScreen;
};
const AppState& App();  // read-only
void AppReset();

// Main sequence pieces.
void ParseProgramDir();
bool LoadProgramConfig();  // false: missing, unreadable or short
void ReadHostConfig();
std::string HostConfigPath();

// Activity log.
std::string LogTimestamp();
void LogLoad();
void LogRecordOpened(const std::string& name);
void LogFieldChange(const std::string& label, const std::string& oldText, const std::string& newText);
void LogPasswordChanged();
void LogSaved();
void LogNotSaved();
void LogSaveFailed(const std::string& why);
void LogClose();
void LogSysopHangup();
void LogCarrierDropped();
void LogTimedOut(const std::string& why);

// The caller's time limits from TAMLEX_IDLE_SECONDS, TAMLEX_TIME_LIMIT and the
// drop file, and the sysop's status row, started once the session is known.
constexpr uint32_t kDefaultIdleSeconds = 300;
constexpr uint32_t kMostIdleSeconds = 86400;
uint32_t IdleSecondsSetting();
bool TimeLimitSetting();
void StartSessionClock();

// Access mode and the main prompt.
void DecideAccessMode();
void RunMainPrompt();

// The whole program; returns the exit code of an orderly end.
int TamlexMain(int argc, char** argv);

}  // namespace tamlex::app
