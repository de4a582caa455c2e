// Door start-up: initialisation from the command line and the configuration
// record, the multitasker and its time slice, and the RIP query with the
// character set probe.
#pragma once
#include <cstdint>
#include <string>

#include "formats/config.h"

namespace tamlex::startup {

// How the caller is obtained.
enum : uint8_t { kSwitchLocal = 0, kSwitchDoorSys = 1, kSwitchMaintenance = 2 };

// Called once the session's kind of line is known (before a local logon asks
// for the name, after a drop file is read) and before any line is opened: the
// program decides there where the sysop's screen goes.
using SessionKnownHook = void (*)();

// The multitaskers the door knows.
enum : uint8_t { kTaskerNone = 0, kTaskerDesqview = 1, kTaskerWindows = 2, kTaskerOs2 = 3,
                 kTaskerWindowsNt = 4, kTaskerDosNetwork = 5, kTaskerDos5 = 6 };

struct StartupState {
  uint8_t switchMode = kSwitchDoorSys;
  std::string configSuffix;     // from /M, at most 2 characters
  bool ripRequested = false;    // /R
  bool keepNetworkClass = false;  // /W
  std::string identification;   // the FOSSIL driver's identity; empty otherwise
  std::string configPath;       // the control file's path, rebuilt with the suffix
  formats::ProgramConfig config;  // the door reads SysopName, UseFossilDriver, FossilPreset
  SessionKnownHook sessionKnown = nullptr;
  uint8_t multitaskerKind = kTaskerNone;  // as detected at start
};
const StartupState& Startup();  // read-only
void StartupReset();
void StartupSetSessionKnownHook(SessionKnownHook hook);

void DoorInit(const std::string& configPath, const formats::ProgramConfig& config);
void LoadDoorSettings();
void ParseDoorSwitches();
void ApplyConfigSuffix();
void DoorSettingsError(const std::string& message);
void OpenDoorPort();

uint8_t MultitaskerKind();  // read-only
void DetectMultitasker();
void GiveTimeSlice();
void ShowEnvironment(const std::string& identification);
void DesqviewApiCall(uint16_t function);
const char* MultitaskerLine(uint8_t kind);

// Asks the caller's terminal whether it speaks RIP, and which character set it
// shows when no setting names one.
bool DetectRip();
// The character set probe alone (a caller the drop file calls RIP).
void DetectCharset();
// Takes the character set the line's value or TAMLEX_CHARSET names; true when
// neither does and the caller's terminal is to be asked.
bool CharsetProbeWanted();
// True when text ends with a cursor position report (ESC [ row ; column R):
// start is where it begins, column the column it names.
bool CursorReportAtEnd(const std::string& text, size_t& start, int& column);
// Limits of the RIP query.
constexpr unsigned kRipSettleMs = 222;
constexpr unsigned kRipPassMs = 2;
constexpr int kRipMaxPasses = 667;
constexpr size_t kRipAnswerLength = 14;
constexpr int kRipSlicePasses = 50;

}  // namespace tamlex::startup
