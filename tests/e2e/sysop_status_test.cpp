// The sysop's side of a session with the real binary: the status row on row
// 25 of the sysop's terminal for each kind of session (read through libvterm),
// never on the caller's; and the sysop's Alt-H hanging up a socket the BBS
// still holds, where a normal end leaves the caller to the BBS.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "caller_line.h"

namespace {

// DOOR32.SYS for a telnet caller on descriptor fd, as Mystic writes it.
std::string Door32For(int fd) {
  return "2\r\n" + std::to_string(fd) + "\r\n0\r\nMystic BBS v1.12 A48\r\n7\r\nJohn Smith\r\nJohnny\r\n200\r\n546\r\n1\r\n3\r\n";
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

enum class Kind { kDoorSys, kDoor32, kLocal };

struct StatusCase {
  const char* name;
  Kind kind;
  const char* option;  // after fd:N on the caller's line
  std::map<std::string, std::string> env;
  const char* row;  // {fd} stands for the line's descriptor
};

const StatusCase kStatusCases[] = {
    {"DoorSysUtf8", Kind::kDoorSys, ",utf8", {},
     " JANE DOE  Sec 200  COM1 fd:{fd},utf8  UTF-8  Time 60 min  Idle 5 min"},
    {"DoorSysNoLimits", Kind::kDoorSys, ",cp437", {{"TAMLEX_IDLE_SECONDS", "0"}, {"TAMLEX_TIME_LIMIT", "off"}},
     " JANE DOE  Sec 200  COM1 fd:{fd},cp437  CP437  Time off  Idle off"},
    {"DoorSysIdleTwoMinutes", Kind::kDoorSys, ",cp437", {{"TAMLEX_IDLE_SECONDS", "120"}},
     " JANE DOE  Sec 200  COM1 fd:{fd},cp437  CP437  Time 60 min  Idle 2 min"},
    {"Door32Telnet", Kind::kDoor32, "", {{"TAMLEX_CHARSET", "cp437"}},
     " John Smith  Sec 200  COM1 fd:{fd},telnet  CP437  Time 546 min  Idle 5 min"},
    {"LocalLogon", Kind::kLocal, "", {}, " ALEX MORGAN  Sec 255  Local session"},
};

class StatusRow : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusRow, ShowsTheSessionToTheSysopOnly) {
  const StatusCase& c = GetParam();
  DemoCopy bbs(std::string("status_") + c.name);
  CallerLine caller;
  PtySession local;
  std::string fd;
  if (c.kind == Kind::kLocal) {
    ASSERT_TRUE(StartDoor(local, bbs, "", {"/L"}, c.env));
    ASSERT_TRUE(local.WaitForText("leave blank for"));
    local.Send("\r");
    ASSERT_TRUE(local.WaitForText("Version"));
    ASSERT_TRUE(local.WaitQuiet());
  } else {
    if (c.kind == Kind::kDoor32) caller.SpeakTelnet();
    ASSERT_TRUE(caller.OpenPair());
    fd = std::to_string(caller.DoorFd());
    if (c.kind == Kind::kDoor32) {
      bbs.Remove("DOOR.SYS");
      bbs.Write("DOOR32.SYS", Door32For(caller.DoorFd()));
      ASSERT_TRUE(StartDoor(local, bbs, "", {}, c.env));
    } else {
      ASSERT_TRUE(StartDoor(local, bbs, "fd:" + fd + c.option, {}, c.env));
    }
    caller.ReleaseDoorEnd();
    ASSERT_TRUE(WaitBothForText(caller, local, "Version")) << local.ScreenText();
    ASSERT_TRUE(WaitBothQuiet(caller, local));
  }
  std::string want = c.row;
  if (const size_t at = want.find("{fd}"); at != std::string::npos) want.replace(at, 4, fd);
  EXPECT_EQ(TrimRight(local.Row(25)), want);
  if (c.kind != Kind::kLocal) {
    // Nothing of it reaches the caller, whose screen ends at row 24.
    EXPECT_FALSE(Has(caller.RawInput(), "Sec 200")) << caller.ScreenText();
    EXPECT_FALSE(Has(caller.ScreenText(), "Idle")) << caller.ScreenText();
    caller.Send("q");
  } else {
    local.Send("q");
  }
  EXPECT_EQ(local.WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sessions, StatusRow, ::testing::ValuesIn(kStatusCases),
                         [](const ::testing::TestParamInfo<StatusCase>& i) { return std::string(i.param.name); });

// A sysop's terminal of 24 rows has no row for it: the door's screen is all
// it shows, and the caller's session runs as on any other.
TEST(StatusRowSmallTerminal, IsLeftOutOnTwentyFourRows) {
  DemoCopy bbs("status_24_rows");
  CallerLine caller;
  PtySession local(24, 80);
  ASSERT_TRUE(caller.OpenPair());
  ASSERT_TRUE(StartDoor(local, bbs, "fd:" + std::to_string(caller.DoorFd()) + ",utf8"));
  caller.ReleaseDoorEnd();
  ASSERT_TRUE(WaitBothForText(caller, local, "Version")) << local.ScreenText();
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  EXPECT_FALSE(Has(local.ScreenText(), "Sec 200")) << local.ScreenText();
  EXPECT_EQ(CompareScreens(caller.Grid(), local.Grid(), 24), "");
  caller.Send("q");
  EXPECT_EQ(local.WaitExit(), 0);
}

struct HangupCase {
  const char* name;
  const char* setup;
  bool altH;  // else the caller quits
};

class SysopHangup : public ::testing::TestWithParam<HangupCase> {};

// The BBS keeps its copy of the caller's socket while the door runs, as BBSes
// that hand it over through DOOR32.SYS do: the caller's connection ends only
// when the door shuts the socket down.
TEST_P(SysopHangup, ShutsDownTheHandedSocket) {
  const HangupCase& c = GetParam();
  DemoCopy bbs(std::string("hangup_") + c.name);
  if (*c.setup) {
    ASSERT_TRUE(bbs.Setup(c.setup));
  }
  CallerLine caller;
  caller.SpeakTelnet();
  ASSERT_TRUE(caller.OpenPair());
  bbs.Remove("DOOR.SYS");
  bbs.Write("DOOR32.SYS", Door32For(caller.DoorFd()));
  PtySession local;
  ASSERT_TRUE(StartDoor(local, bbs, "", {}, {{"TAMLEX_CHARSET", "cp437"}}));
  ASSERT_TRUE(WaitBothForText(caller, local, "Version"));
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  if (c.altH) {
    local.Send("\x1bh");  // Alt-H as the sysop's terminal sends it
  } else {
    caller.Send("q");
  }
  EXPECT_EQ(local.WaitExit(), 0);
  bool open = true;
  for (int i = 0; i < 20 && open; ++i) open = caller.Pump(50);
  EXPECT_EQ(open, !c.altH) << (c.altH ? "the caller is still connected" : "a normal end hung the caller up");
  caller.ReleaseDoorEnd();
  const std::string log = bbs.Read("TAMLEX.LOG");
  EXPECT_EQ(Has(log, "Sysop Hung Up On Caller"), c.altH) << log;
}

const HangupCase kHangups[] = {
    {"AltHUart", "", true},
    {"AltHFossil", "UseFossilDriver=yes", true},
    {"QuitUart", "", false},
};
INSTANTIATE_TEST_SUITE_P(Drivers, SysopHangup, ::testing::ValuesIn(kHangups),
                         [](const ::testing::TestParamInfo<HangupCase>& i) { return std::string(i.param.name); });

}  // namespace
