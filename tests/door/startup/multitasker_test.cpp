// Multitasker detection against interrupt handlers that answer as each
// environment does, the start-up line, and how each one is given time back.
#include <gtest/gtest.h>

#include "startup_fixture.h"
#include "door/startup/startup_testing.h"
#include "platform/local/screen_testing.h"

namespace {

// What the fake machine answers.
struct Machine {
  // The table below fills these by position, so their order matters: {6, false, 0x03} is DOS 6
  // without DESQview and with Windows answering 3. Trailing fields left out keep these defaults.
  uint8_t dosMajor = 6;
  bool desqview = false;
  uint8_t windowsAl = 0x00;
  // The major version is in the low byte and the minor in the high one, so 0x3205 is 5.50, which
  // is read as Windows NT, and 0x0006 is 6.0.
  uint16_t trueVersion = 0x0006;
};
Machine gMachine;
std::string gReleases;  // the time-release calls, "15:101A 2F:1680 28 ..."

// Calls are joined by single spaces in the order they arrive, so one string comparison checks both
// which calls were made and their sequence.
void Record(const char* call) {
  if (!gReleases.empty()) gReleases += ' ';
  gReleases += call;
}

// The DESQview check is a set-date call whose CX and DX spell "DESQ" in ASCII. That is no valid
// date, so plain DOS refuses it with AL = FFh, and any other AL means DESQview took the call.
void Dos21(Registers& r) {
  if (r.ah() == 0x30) {
    r.ax = gMachine.dosMajor;
  } else if (r.ax == 0x2B01 && r.cx == 0x4445 && r.dx == 0x5351) {
    r.setAl(gMachine.desqview ? 0x00 : 0xFF);
  } else if (r.ax == 0x3306) {
    r.bx = gMachine.trueVersion;
  }
}

// Only the release call 1680h is recorded. The 1600h question is answered silently, so detection
// leaves no 2F entry in gReleases.
void Multiplex2F(Registers& r) {
  if (r.ax == 0x1600) {
    r.setAl(gMachine.windowsAl);
  } else if (r.ax == 0x1680) {
    Record("2F:1680");
    r.setAl(0);
  }
}

// Every call on this vector is recorded with its full AX, so the stack switches around a DESQview
// function show up as well as the function itself.
void System15(Registers& r) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "15:%04X", r.ax);
  Record(buf);
}

void Idle28(Registers&) { Record("28"); }

class MultitaskerTest : public StartupTest {
 protected:
  // The handlers go in after the base set-up, as a module reset would clear them. The empty
  // control file keeps the missing-file error off row 1, where the environment line is expected.
  void SetUp() override {
    StartupTest::SetUp();
    gMachine = Machine{};
    gReleases.clear();
    InstallMachine();
    WriteFile("Tamlex.Cfg", "");
  }
  // The fake machine's handlers on their vectors (a module reset clears them).
  static void InstallMachine() {
    IntSetHandler(0x21, Dos21);
    IntSetHandler(0x2F, Multiplex2F);
    IntSetHandler(0x15, System15);
    IntSetHandler(0x28, Idle28);
  }
};

}  // namespace

TEST_F(MultitaskerTest, EachEnvironmentIsNamedAndIdlesItsOwnWay) {
  struct {
    const char* name;
    Machine machine;
    bool keepNetwork;
    uint8_t kind;
    const char* line;
    const char* releases;
  } const kCases[] = {
      {"DESQview", {6, true}, false, kTaskerDesqview, "DESQview Detected", "15:101A 15:1000 15:1025"},
      {"Windows 3.x enhanced", {6, false, 0x03}, false, kTaskerWindows, "Windows 3.xx Detected", "2F:1680"},
      {"Windows answer 80h is no Windows", {4, false, 0x80}, false, kTaskerNone,
       "No Multiplexer Detected", "28"},
      {"Windows answer FFh is no Windows", {4, false, 0xFF}, false, kTaskerNone,
       "No Multiplexer Detected", "28"},
      {"OS/2 1.x, DESQview not asked", {10, true}, false, kTaskerOs2, "OS/2 Detected", "2F:1680 28"},
      {"OS/2 2.x", {20, false, 0x03}, false, kTaskerOs2, "OS/2 Detected", "2F:1680 28"},
      {"Windows NT", {5, false, 0x00, 0x3205}, false, kTaskerWindowsNt, "Win/NT Detected", "2F:1680"},
      {"DOS 6", {6, false, 0x00, 0x0006}, false, kTaskerDos5, "Dos 5.0+ Detected", "28"},
      {"DOS 6 with /W", {6, false, 0x00, 0x0006}, true, kTaskerDosNetwork,
       "Dos 5.0 with Network Detected", "2F:1680"},
      {"DOS 5 with /W", {5, false, 0x00, 0x0005}, true, kTaskerDosNetwork,
       "Dos 5.0 with Network Detected", "2F:1680"},
      {"DOS 4 never asks the true version", {4, false, 0x00, 0x0006}, true, kTaskerNone,
       "No Multiplexer Detected", "28"},
      {"Windows before the true version", {7, false, 0x04, 0x3205}, false, kTaskerWindows,
       "Windows 3.xx Detected", "2F:1680"},
  };
  // The rows also fix the order of the questions. {10, true} is OS/2 although DESQview would
  // answer, and {7, false, 0x04, 0x3205} is Windows 3.x although the true version says NT.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetModules();
    InstallMachine();
    gMachine = c.machine;
    // /F starts maintenance, which needs neither a drop file nor a line, so the environment line
    // is the first thing on the screen.
    ParamsSet(c.keepNetwork ? std::vector<std::string>{"/F", "/W"} : std::vector<std::string>{"/F"});
    DetectMultitasker();
    // Whatever detection itself called is dropped here, leaving just the slice that ends DoorInit
    // to be compared.
    gReleases.clear();
    DoorInit("C:\\Tamlex.Cfg", config_);
    EXPECT_EQ(StartupMutable().multitaskerKind, c.kind);
    EXPECT_EQ(Row(1), c.line);
    EXPECT_EQ(ScreenMutable().cells[0][0].attr, 0x02);  // green on black
    EXPECT_EQ(Row(2), "");                       // no driver line without FOSSIL
    EXPECT_EQ(gReleases, c.releases);            // the start-up ends with one slice
    gReleases.clear();
    GiveTimeSlice();
    EXPECT_EQ(gReleases, c.releases);
  }
}

TEST_F(MultitaskerTest, UnknownKindsReadAsNone) {
  // The kind is written straight into the start-up state, past detection, to reach the fallback:
  // an idle interrupt and the line for no multitasker.
  for (uint8_t kind : {uint8_t{7}, uint8_t{99}, uint8_t{255}}) {
    gReleases.clear();
    StartupMutable().multitaskerKind = kind;
    GiveTimeSlice();
    EXPECT_EQ(gReleases, "28");
    EXPECT_STREQ(MultitaskerLine(kind), "No Multiplexer Detected");
  }
}

TEST_F(MultitaskerTest, DesqviewCallSwitchesStacksAroundTheFunction) {
  // 101Ah and 1025h must bracket the function, whichever it is: a time slice puts 1000h between
  // them, this call 2B00h.
  DesqviewApiCall(0x2B00);
  EXPECT_EQ(gReleases, "15:101A 15:2B00 15:1025");
}
