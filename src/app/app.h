// The application shell: the main sequence, the program configuration, the
// activity log, the access mode and the main prompt.
#pragma once
#include <cstdint>
#include <string>

namespace tamlex::app {

constexpr int kConfigSize = 1111;

struct ProgramConfig {
  uint8_t raw[kConfigSize] = {};  // the record as read; reserved bytes carried
  std::string LogFile, UserFileDir, SysopName;
  bool ShowPasswordRemote = false, ShowPasswordLocal = false, UseFossilDriver = false,
       FossilPreset = false, LogEnabled = false, AccessBySecurity = false, KeepPlainPassword = false;
  std::string FullEditNames[10], ConfirmEditNames[10];
  uint16_t FullEditSecurity = 0, ConfirmEditSecurity = 0, ListSecurityCeiling = 0;
};

struct AppState {
  ProgramConfig config;
  std::string programDir;
  std::string userFilePath;
  uint8_t MinPasswordLength = 0;
  bool ViewOnly = true;
  bool ConfirmEachChange = true;
  std::string logPath;
  bool logAttached = false;
};
const AppState& App();  // read-only
void AppReset();

// Configuration record <-> fields.
void ConfigDecode(const uint8_t* raw, ProgramConfig& cfg);
void ConfigEncode(const ProgramConfig& cfg, uint8_t* raw);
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
void LogSaved();
void LogNotSaved();
void LogClose();

// Access mode and the main prompt.
void DecideAccessMode();
void RunMainPrompt();

// The whole program; returns the exit code of an orderly end.
int TamlexMain(int argc, char** argv);

}  // namespace tamlex::app
