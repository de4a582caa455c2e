// The door's settings: switches, the control-file check with its suffix, the
// sysop's name and the FOSSIL choice from the configuration record.
#include <gtest/gtest.h>

#include "startup_fixture.h"
#include "door/dropfile/session_testing.h"
#include "door/startup/startup_testing.h"
#include "platform/local/screen_testing.h"

namespace {

class SettingsTest : public StartupTest {
 protected:
  // Runs LoadDoorSettings as DoorInit does, with the given parameters.
  void Load(const std::vector<std::string>& params, const std::string& configPath = "C:\\Tamlex.Cfg") {
    // All three inputs have to be in place before LoadDoorSettings runs. The path is set again on
    // each call because loading rewrites it when /M gives a suffix.
    ParamsSet(params);
    StartupMutable().configPath = configPath;
    StartupMutable().config = config_;
    LoadDoorSettings();
  }
};

}  // namespace

// Switch letters are read without regard to case, and when /L and /F or /H are both given the last
// one wins. Parameters without a slash, a lone slash and unknown letters change nothing.
TEST_F(SettingsTest, SwitchesSetTheSessionAndTheStartKind) {
  struct {
    std::vector<std::string> params;
    // The defaults are what a start without switches gives, so a row lists values only up to the
    // last one its switches change.
    uint8_t switchMode = kSwitchDoorSys;
    uint8_t dropFileKind = kDoorSys;
    // Each /B replaces the one before, and one without a number gives 0, so "/B19200" followed by
    // "/B" ends with no locked speed.
    int32_t lockedSpeed = 0;
    // At most two characters are kept: "/MABC" gives "AB" and the path TamlexAB.Cfg.
    const char* suffix = "";
    // The path is put in upper case and ends in exactly one backslash, added only if absent. A
    // bare "/P" therefore yields a single backslash.
    const char* dropFilePath = "";
    bool rip = false, screenOff = false, keepNetwork = false;
    const char* configPath = "C:\\Tamlex.Cfg";
  } const kCases[] = {
      {{}},
      {{"/L"}, kSwitchLocal, kLocalLogon},
      {{"/F"}, kSwitchMaintenance, kMaintenanceLogon},
      {{"/h"}, kSwitchMaintenance, kMaintenanceLogon},
      {{"/L", "/F"}, kSwitchMaintenance, kMaintenanceLogon},
      {{"/F", "/l"}, kSwitchLocal, kLocalLogon},
      {{"/B38400"}, kSwitchDoorSys, kDoorSys, 38400},
      {{"/BX"}, kSwitchDoorSys, kDoorSys, 0},
      {{"/B19200", "/B"}, kSwitchDoorSys, kDoorSys, 0},
      {{"/MABC"}, kSwitchDoorSys, kDoorSys, 0, "AB", "", false, false, false, "C:\\TamlexAB.Cfg"},
      {{"/m2"}, kSwitchDoorSys, kDoorSys, 0, "2", "", false, false, false, "C:\\Tamlex2.Cfg"},
      {{"/P"}, kSwitchDoorSys, kDoorSys, 0, "", "\\"},
      {{"/PC:\\BBS"}, kSwitchDoorSys, kDoorSys, 0, "", "C:\\BBS\\"},
      {{"/pc:\\bbs\\"}, kSwitchDoorSys, kDoorSys, 0, "", "C:\\BBS\\"},
      {{"/PC:\\ONE", "/PD:\\TWO"}, kSwitchDoorSys, kDoorSys, 0, "", "D:\\TWO\\"},
      {{"/R"}, kSwitchDoorSys, kDoorSys, 0, "", "", true},
      {{"/v"}, kSwitchDoorSys, kDoorSys, 0, "", "", false, true},
      {{"/W"}, kSwitchDoorSys, kDoorSys, 0, "", "", false, false, true},
      {{"/", "L", "-L", "/Q", "/Zc:\\door", ""}},
      {{"/L", "/B2400", "/R", "/V", "/W"}, kSwitchLocal, kLocalLogon, 2400, "", "", true, true, true},
  };
  // This fallback satisfies the check whatever suffix a row sets, so TamlexAB.Cfg and Tamlex2.Cfg
  // need not exist.
  WriteFile("qorvel.ctl", "");  // the check must not interfere
  for (const auto& c : kCases) {
    std::string name;
    for (const auto& p : c.params) name += p + " ";
    SCOPED_TRACE(name);
    // Without the reset a switch from one row, such as /R, could carry over into the next.
    ResetModules();
    Load(c.params);
    EXPECT_EQ(StartupMutable().switchMode, c.switchMode);
    EXPECT_EQ(SessionState().dropFileKind, c.dropFileKind);
    EXPECT_EQ(SessionState().lockedSpeed, c.lockedSpeed);
    EXPECT_EQ(StartupMutable().configSuffix, c.suffix);
    EXPECT_EQ(SessionState().dropFilePath, c.dropFilePath);
    EXPECT_EQ(StartupMutable().ripRequested, c.rip);
    EXPECT_EQ(SessionState().localScreenOff, c.screenOff);
    EXPECT_EQ(StartupMutable().keepNetworkClass, c.keepNetwork);
    EXPECT_EQ(StartupMutable().configPath, c.configPath);
  }
  EXPECT_EQ(ScreenMutable().bells, 0);
}

// The base name is cut to eight characters before the suffix is added, and the extension to three,
// so "LongerName.Config" with "X" becomes "LongerNaX.Con". A dot in a directory name starts no
// extension. In the last row the overlong path is cut inside the run of D's, so those become the
// name: eight of them and then the suffix.
TEST(ApplyConfigSuffix, SuffixGoesBetweenBaseNameAndExtension) {
  struct {
    std::string path;
    const char* suffix;
    std::string expected;
  } const kCases[] = {
      {"C:\\BBS\\Tamlex.Cfg", "2", "C:\\BBS\\Tamlex2.Cfg"},
      {"Tamlex.Cfg", "AB", "TamlexAB.Cfg"},
      {"C:\\BBS\\Tamlex.Cfg", "", "C:\\BBS\\Tamlex.Cfg"},
      {"C:Tamlex.Cfg", "2", "C:Tamlex2.Cfg"},
      {"C:\\BBS\\TAMLEX", "1", "C:\\BBS\\TAMLEX1"},
      {"C:\\B.D\\TAMLEX", "1", "C:\\B.D\\TAMLEX1"},
      {"C:\\BBS\\LongerName.Config", "X", "C:\\BBS\\LongerNaX.Con"},
      {"/srv/bbs/Tamlex.Cfg", "2", "/srv/bbs/Tamlex2.Cfg"},
      {"C:\\" + std::string(80, 'D') + "\\Tamlex.Cfg", "2", "C:\\" + std::string(8, 'D') + "2"},
  };
  for (const auto& c : kCases) {
    // This test has no fixture to reset the state, so each row does it before setting its path and
    // suffix.
    ResetAll();
    StartupMutable().configPath = c.path;
    StartupMutable().configSuffix = c.suffix;
    ApplyConfigSuffix();
    EXPECT_EQ(StartupMutable().configPath, c.expected) << c.path << " + " << c.suffix;
  }
}

TEST_F(SettingsTest, ControlFileIsLookedForThenReportedMissing) {
  struct {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> params;
    // The suffix is applied before the check, so with /M2 a plain Tamlex.Cfg does not count and
    // the message names Tamlex2.Cfg.
    const char* errorLine;  // nullptr: no error
  } const kCases[] = {
      {"control file present", {"Tamlex.Cfg"}, {}, nullptr},
      {"found without regard to case", {"TAMLEX.CFG"}, {}, nullptr},
      {"fallback in the current directory", {"qorvel.ctl"}, {}, nullptr},
      {"suffixed file present", {"Tamlex2.Cfg"}, {"/M2"}, nullptr},
      {"neither file", {}, {}, "ERROR: Configuration file, C:\\Tamlex.Cfg, is missing!"},
      {"suffixed file missing", {"Tamlex.Cfg"}, {"/M2"},
       "ERROR: Configuration file, C:\\Tamlex2.Cfg, is missing!"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Files of the previous row must go first: a qorvel.ctl left behind would satisfy the rows
    // that expect an error.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) std::filesystem::remove(entry);
    for (const auto& f : c.files) WriteFile(f, "");
    ResetModules();
    // ClockMs is read around the load because a missing file also costs a pause: 2000 ms along
    // with four bells, against no time at all when a file is found.
    const uint64_t start = ClockMs();
    Load(c.params);
    if (c.errorLine) {
      EXPECT_EQ(Row(1), c.errorLine);
      EXPECT_EQ(ScreenMutable().bells, 4);
      EXPECT_EQ(ClockMs() - start, 2000u);
    } else {
      EXPECT_EQ(Row(1), "");
      EXPECT_EQ(ScreenMutable().bells, 0);
      EXPECT_EQ(ClockMs() - start, 0u);
    }
    // The start-up goes on with the record's values either way.
    EXPECT_EQ(SessionState().sysopFirstName, "Jane");
    // A missing file does not stop the loading: the names come from config_ and the start kind
    // from the switches, as the files written here are empty.
    EXPECT_EQ(SessionState().dropFileKind, kDoorSys);
  }
}

// Unlike SplitName, this split keeps later blanks, so "Ann Mary  Smith" gives "Mary  Smith". Each
// part is cut to 31 characters on its own, and what is cut from the first does not move into the
// last: forty X's leave the last name empty.
TEST_F(SettingsTest, SysopNameSplitsAtTheFirstBlank) {
  const std::string k40(40, 'X');
  const std::string k31(31, 'X');
  struct {
    std::string name;
    std::string first, last;
  } const kCases[] = {
      {"Jane Sysop", "Jane", "Sysop"},
      {"Ann Mary  Smith", "Ann", "Mary  Smith"},
      {"Cher", "Cher", ""},
      {" Lead", "", "Lead"},
      {"", "", ""},
      {k40, k31, ""},
      {"Al " + k40, "Al", k31},
      {std::string(50, 'Y'), std::string(31, 'Y'), ""},
  };
  WriteFile("Tamlex.Cfg", "");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    config_.SysopName = c.name;
    // No reset comes between rows, so a name without a blank has to clear the last name of the row
    // before: "Cher" follows "Mary  Smith".
    Load({});
    EXPECT_EQ(SessionState().sysopFirstName, c.first);
    EXPECT_EQ(SessionState().sysopLastName, c.last);
  }
}

// FossilPreset is enough to choose FOSSIL even with UseFossilDriver off, and it alone decides
// whether the driver is kept active.
TEST_F(SettingsTest, FossilChoiceComesFromTheRecord) {
  struct {
    bool useFossilDriver, fossilPreset;
    bool useFossil, keepActive;
  } const kCases[] = {
      {false, false, false, false},
      {true, false, true, false},
      {false, true, true, true},
      {true, true, true, true},
  };
  // The file only has to exist, so that the check passes without its message and pause. The choice
  // itself is taken from config_.
  WriteFile("Tamlex.Cfg", "");
  for (const auto& c : kCases) {
    ResetModules();
    config_.UseFossilDriver = c.useFossilDriver;
    config_.FossilPreset = c.fossilPreset;
    Load({});
    EXPECT_EQ(SessionState().useFossil, c.useFossil) << int(c.useFossilDriver) << "/" << int(c.fossilPreset);
    EXPECT_EQ(SessionState().fossilKeepActive, c.keepActive) << int(c.useFossilDriver) << "/" << int(c.fossilPreset);
  }
}
