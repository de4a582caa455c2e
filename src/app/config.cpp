// The program configuration "Tamlex.CFG" (one 1111-byte record), the program
// directory from /Z, and the one byte read from the host's Config.RA.
#include <cstring>

#include "app/app.h"
#include "door/console/console.h"
#include "door/console/display.h"
#include "platform/dos/dosfile.h"
#include "platform/dos/program.h"
#include "app/app_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::console;

namespace tamlex::app {

namespace {
AppState gApp;
}  // namespace

const AppState& App() { return gApp; }
AppState& AppMutable() { return gApp; }


namespace {

constexpr int kOffLogFile = 51, kOffUserFileDir = 102, kOffSysopName = 204;
constexpr int kOffShowPasswordRemote = 276;
constexpr int kOffFullEditNames = 283, kOffConfirmEditNames = 693;
constexpr int kOffFullEditSecurity = 1103, kOffConfirmEditSecurity = 1105, kOffListCeiling = 1107;
constexpr int kNameEntryBytes = 41;
constexpr uint32_t kHostConfigOffset = 1539;

// A counted string of width w at raw; a damaged length byte takes at most w.
std::string GetCounted(const uint8_t* raw, int width) {
  int len = raw[0] > width ? width : raw[0];
  return std::string(reinterpret_cast<const char*>(raw + 1), len);
}

// Writes s as a counted string of width w, zero padded.
void PutCounted(uint8_t* raw, int width, const std::string& s) {
  size_t len = s.size() > static_cast<size_t>(width) ? width : s.size();
  raw[0] = static_cast<uint8_t>(len);
  std::memset(raw + 1, 0, width);
  std::memcpy(raw + 1, s.data(), len);
}

uint16_t GetWord(const uint8_t* raw) { return raw[0] | (raw[1] << 8); }
void PutWord(uint8_t* raw, uint16_t v) {
  raw[0] = v & 0xFF;
  raw[1] = v >> 8;
}

}  // namespace

void AppReset() { gApp = AppState{}; }

// Splits the raw record into its named fields (the raw bytes are kept as read).
void ConfigDecode(const uint8_t* raw, ProgramConfig& cfg) {
  std::memcpy(cfg.raw, raw, kConfigSize);
  cfg.LogFile = GetCounted(raw + kOffLogFile, 50);
  cfg.UserFileDir = GetCounted(raw + kOffUserFileDir, 50);
  cfg.SysopName = GetCounted(raw + kOffSysopName, 50);
  bool* flags[] = {&cfg.ShowPasswordRemote, &cfg.ShowPasswordLocal, &cfg.UseFossilDriver,
                   &cfg.FossilPreset,       &cfg.LogEnabled,        &cfg.AccessBySecurity,
                   &cfg.KeepPlainPassword};
  for (int i = 0; i < 7; ++i) *flags[i] = raw[kOffShowPasswordRemote + i] != 0;
  for (int i = 0; i < 10; ++i) {
    cfg.FullEditNames[i] = GetCounted(raw + kOffFullEditNames + i * kNameEntryBytes, 40);
    cfg.ConfirmEditNames[i] = GetCounted(raw + kOffConfirmEditNames + i * kNameEntryBytes, 40);
  }
  cfg.FullEditSecurity = GetWord(raw + kOffFullEditSecurity);
  cfg.ConfirmEditSecurity = GetWord(raw + kOffConfirmEditSecurity);
  cfg.ListSecurityCeiling = GetWord(raw + kOffListCeiling);
}

// Lays the named fields over cfg.raw (reserved bytes carried) into raw.
void ConfigEncode(const ProgramConfig& cfg, uint8_t* raw) {
  std::memcpy(raw, cfg.raw, kConfigSize);
  PutCounted(raw + kOffLogFile, 50, cfg.LogFile);
  PutCounted(raw + kOffUserFileDir, 50, cfg.UserFileDir);
  PutCounted(raw + kOffSysopName, 50, cfg.SysopName);
  const bool flags[] = {cfg.ShowPasswordRemote, cfg.ShowPasswordLocal, cfg.UseFossilDriver,
                        cfg.FossilPreset,       cfg.LogEnabled,        cfg.AccessBySecurity,
                        cfg.KeepPlainPassword};
  for (int i = 0; i < 7; ++i) raw[kOffShowPasswordRemote + i] = flags[i] ? 1 : 0;
  for (int i = 0; i < 10; ++i) {
    PutCounted(raw + kOffFullEditNames + i * kNameEntryBytes, 40, cfg.FullEditNames[i]);
    PutCounted(raw + kOffConfirmEditNames + i * kNameEntryBytes, 40, cfg.ConfirmEditNames[i]);
  }
  PutWord(raw + kOffFullEditSecurity, cfg.FullEditSecurity);
  PutWord(raw + kOffConfirmEditSecurity, cfg.ConfirmEditSecurity);
  PutWord(raw + kOffListCeiling, cfg.ListSecurityCeiling);
}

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
    SetStopFlag(true);
    return;
  }
  uint8_t b = 0;
  int err = DosSeek(f, kHostConfigOffset);
  if (err == kDosOk) err = DosBlockRead(f, &b, 1);
  DosClose(f);
  DosCheck(err, path);
  gApp.MinPasswordLength = b;
}

}  // namespace tamlex::app
