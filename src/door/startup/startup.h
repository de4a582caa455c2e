// Door start-up: initialisation from the command line and the configuration
// record, the multitasker and its time slice, and the RIP query.
#pragma once
#include <cstdint>
#include <string>

constexpr int kProgramConfigSize = 1111;

struct StartupState {
  uint8_t switchMode = 1;
  std::string configSuffix;
  bool ripRequested = false;
  bool keepNetworkClass = false;
  std::string identification;
  std::string configPath;
  uint8_t config[kProgramConfigSize] = {};
};
extern StartupState gStartup;
void StartupReset();

void DoorInit(const std::string& configPath, const uint8_t (&config)[kProgramConfigSize]);
void LoadDoorSettings();
void ParseDoorSwitches();
void ApplyConfigSuffix();
void DoorSettingsError(const std::string& message);
void OpenDoorPort();

// Multitasker.
extern uint8_t gMultitaskerKind;
void DetectMultitasker();
void GiveTimeSlice();
void ShowEnvironment(const std::string& identification);
void DesqviewApiCall(uint16_t function);
const char* MultitaskerLine(uint8_t kind);

bool DetectRip();
