// DOOR.SYS names COM1 but TAMLEX_COM1 binds it to nothing: the door says so on
// the sysop's screen and on standard error, and ends with code 0 having touched
// nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "caller_line.h"

namespace {

struct NoLineCase {
  const char* name;
  const char* setup;
  bool fossilMessage;  // the FOSSIL driver's advice to change drivers
};

class UnboundPort : public ::testing::TestWithParam<NoLineCase> {};

TEST_P(UnboundPort, OpenFailsWithTheDriversMessages) {
  const NoLineCase& c = GetParam();
  DemoCopy bbs(std::string("noline_") + c.name);
  if (*c.setup) {
    ASSERT_TRUE(bbs.Setup(c.setup));
  }
  const std::string usersBefore = bbs.Read("USERS.BBS");
  PtySession local;
  ASSERT_TRUE(StartDoor(local, bbs, ""));
  EXPECT_EQ(local.WaitExit(10000), 0);
  // Standard error shares the sysop's terminal.
  EXPECT_NE(local.RawOutput().find("Tamlex: COM1 has no line: set TAMLEX_COM1 to"), std::string::npos)
      << local.RawOutput();
  const std::string last = LastLocalScreen(local);
  EXPECT_NE(local.RawOutput().find("Opening \"DOOR.SYS\"."), std::string::npos);
  EXPECT_EQ(last.find("Fossil was not initialized properly! You should change to INTERNAL") != std::string::npos,
            c.fossilMessage)
      << last;
  EXPECT_EQ(last.find("communications routines.") != std::string::npos, c.fossilMessage) << last;
  EXPECT_EQ(last.find("Carrier Dropped"), std::string::npos) << last;
  EXPECT_FALSE(std::filesystem::exists(bbs.Path("TAMLEX.LOG")));
  EXPECT_TRUE(bbs.Read("USERS.BBS") == usersBefore);
}

const NoLineCase kCases[] = {
    {"Fossil", "UseFossilDriver=yes", true},
    {"Uart", "", false},
};
INSTANTIATE_TEST_SUITE_P(Drivers, UnboundPort, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NoLineCase>& i) { return std::string(i.param.name); });

}  // namespace
