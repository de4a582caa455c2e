// A caller on a socket walks the main prompt, the editor, the toggle screen and
// the user list with the real tamlex binary; after every step the caller's
// terminal must show what the sysop's screen shows.
#include <gtest/gtest.h>

#include <algorithm>

#include "caller_line.h"

namespace {

struct LinePath {
  const char* name;
  const char* setup;  // tamlex-setup assignments, empty for the default
  bool tcp;           // the door connects to the test, else an inherited socket
};

class CallerWalk : public ::testing::TestWithParam<LinePath> {};

// Every key of the walk comes from the caller; local and remote screens must agree.
TEST_P(CallerWalk, CallerAndSysopSeeTheSameScreens) {
  const LinePath& path = GetParam();
  DemoCopy bbs(std::string("walk_") + path.name);
  if (*path.setup) {
    ASSERT_TRUE(bbs.Setup(path.setup));
  }
  const std::string usersBefore = bbs.Read("USERS.BBS");

  CallerLine caller;
  PtySession local;
  std::string channel;
  if (path.tcp) {
    ASSERT_TRUE(caller.Listen());
    channel = "tcp:127.0.0.1:" + std::to_string(caller.ListenPort()) + ",utf8";
  } else {
    ASSERT_TRUE(caller.OpenPair());
    channel = "fd:" + std::to_string(caller.DoorFd()) + ",utf8";
  }
  ASSERT_TRUE(StartDoor(local, bbs, channel));
  if (path.tcp) {
    ASSERT_TRUE(caller.Accept());
  } else {
    caller.ReleaseDoorEnd();
  }

  auto step = [&](const std::string& keys, const char* shows, std::initializer_list<CellArea> skip = {}) {
    SCOPED_TRACE(keys);
    if (!keys.empty()) caller.Send(keys);
    if (*shows) {
      ASSERT_TRUE(WaitBothForText(caller, local, shows))
          << "caller:\n" << caller.ScreenText() << "local:\n" << local.ScreenText();
    }
    ASSERT_TRUE(WaitBothQuiet(caller, local));
    EXPECT_EQ(CompareScreens(caller.Grid(), local.Grid(), 24, skip), "")
        << "caller:\n" << caller.ScreenText() << "local:\n" << local.ScreenText();
  };
  // The form's key hints differ by side: row 1, and the postcode and help keys on row 24.
  const CellArea helpHint{60, 1, 76, 1}, postcodeKey{33, 24, 36, 24}, helpKey{48, 24, 51, 24};

  step("", "Version");
  step("e", "Please Enter Name To Edit : ");
  step("John Smith\r", "Birmingham", {helpHint, postcodeKey, helpKey});
  step("h", "Press ANY key to return", {CellArea{27, 14, 31, 21}});
  step(" ", "Birmingham", {helpHint, postcodeKey, helpKey});
  step("22", "", {helpHint, postcodeKey, helpKey});
  step("\r" + std::string(26, '\b') + "Solihull\r", "Area You Sure y/N : ", {helpHint, postcodeKey, helpKey});
  step("y", "Solihull", {helpHint, postcodeKey, helpKey});
  step("22222\r", "Delete User When User-File Packed?", {});
  step(" ", "", {});
  step("\x1b", "Solihull", {helpHint, postcodeKey, helpKey});
  step("\x1b", "Save Changes?", {helpHint, postcodeKey, helpKey});
  step("y", "Version");
  step("l", "Use LEFT And RIGHT To Scroll Pages");
  step("6", "");
  step("\r", "Peter Taylor", {helpHint, postcodeKey, helpKey});
  step("\x1b", "Exit Editor", {helpHint, postcodeKey, helpKey});
  step("y", "Version");
  caller.Send("q");
  EXPECT_EQ(local.WaitExit(), 0);

  // John Smith's record (the third) holds the new location and the flipped
  // first toggle; every other byte of the file is as it was.
  const std::string expected = UsersWithJohnSmithEdited(usersBefore);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(bbs.Read("USERS.BBS") == expected);

  const std::string log = bbs.Read("TAMLEX.LOG");
  EXPECT_EQ(MissingInOrder(log,
                           {
                               " JANE DOE Loaded Tamlex\r\n",
                               " Tamlex Loads : John Smith's Record\r\n",
                               " Field : Location Changed From : \"Birmingham\"  To : \"Solihull\"\r\n",
                               " Field : Delete When Packed Changed From : \"N\"  To : \"Y\"\r\n",
                               " Changes to user SAVED\r\n",
                               " Tamlex Loads : Peter Taylor's Record\r\n",
                               " Tamlex Closes Down\r\n",
                           }),
            "")
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 7) << log;
}

const LinePath kPaths[] = {
    {"Fossil", "UseFossilDriver=yes", true},
    {"FossilPreset", "FossilPreset=yes", true},  // the BBS set the driver up: no 04h, 05h or speed
    {"Uart", "", false},
};
INSTANTIATE_TEST_SUITE_P(Paths, CallerWalk, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<LinePath>& i) { return std::string(i.param.name); });

}  // namespace
