// A BBS that writes DOOR32.SYS and hands the door the caller's telnet socket as
// an inherited descriptor: the real binary serves it on both port drivers, and
// a handle it cannot use ends the run with one clear line and nothing touched.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "caller_line.h"

namespace {

// DOOR32.SYS for a telnet caller on descriptor fd, as Mystic writes it.
std::string Door32For(const std::string& commType, const std::string& handle) {
  return commType + "\r\n" + handle + "\r\n0\r\nMystic BBS v1.12 A48\r\n7\r\nJohn Smith\r\nJohnny\r\n200\r\n546\r\n1\r\n3\r\n";
}

struct Driver {
  const char* name;
  const char* setup;
};

class Door32Caller : public ::testing::TestWithParam<Driver> {};

TEST_P(Door32Caller, WalksTheMainPromptOnTheHandedSocket) {
  const Driver& d = GetParam();
  DemoCopy bbs(std::string("door32_") + d.name);
  if (*d.setup) {
    ASSERT_TRUE(bbs.Setup(d.setup));
  }
  const std::string usersBefore = bbs.Read("USERS.BBS");
  CallerLine caller;
  caller.SpeakTelnet();
  ASSERT_TRUE(caller.OpenPair());
  bbs.Remove("DOOR.SYS");
  bbs.Write("DOOR32.SYS", Door32For("2", std::to_string(caller.DoorFd())));
  PtySession local;
  // No TAMLEX_COM1: the line is the descriptor the drop file names.
  ASSERT_TRUE(StartDoor(local, bbs, ""));
  caller.ReleaseDoorEnd();

  auto step = [&](const std::string& keys, const char* shows) {
    SCOPED_TRACE(keys);
    if (!keys.empty()) caller.Send(keys);
    ASSERT_TRUE(WaitBothForText(caller, local, shows))
        << "caller:\n" << caller.ScreenText() << "local:\n" << local.ScreenText();
    ASSERT_TRUE(WaitBothQuiet(caller, local));
  };
  step("", "Version");
  EXPECT_NE(local.RawOutput().find("Opening \"DOOR32.SYS\"."), std::string::npos);
  // The telnet layer is on: the door offered to echo and to suppress go-ahead.
  EXPECT_NE(caller.TelnetCommands().find("\xff\xfb\x01"), std::string::npos);
  step("e", "Please Enter Name To Edit : ");
  step("John Smith\r", "Birmingham");
  step("\x1b", "Exit Editor");
  step("y", "Version");
  caller.Send("q");
  EXPECT_EQ(local.WaitExit(), 0);
  EXPECT_TRUE(bbs.Read("USERS.BBS") == usersBefore);
  // The caller is the real name of line 6, not the alias of line 7.
  const std::string log = bbs.Read("TAMLEX.LOG");
  EXPECT_NE(log.find("John Smith Loaded Tamlex"), std::string::npos) << log;
  EXPECT_NE(log.find("Closes Down"), std::string::npos) << log;
}

const Driver kDrivers[] = {{"Uart", ""}, {"Fossil", "UseFossilDriver=yes"}};
INSTANTIATE_TEST_SUITE_P(Drivers, Door32Caller, ::testing::ValuesIn(kDrivers),
                         [](const ::testing::TestParamInfo<Driver>& i) { return std::string(i.param.name); });

struct BadHandle {
  const char* name;
  const char* commType;
  const char* handle;  // "file" for a descriptor of a plain file the door inherits
  const char* says;
};

void PrintTo(const BadHandle& b, std::ostream* os) { *os << b.name; }

class Door32BadHandle : public ::testing::TestWithParam<BadHandle> {};

TEST_P(Door32BadHandle, EndsWithOneClearLine) {
  const BadHandle& b = GetParam();
  DemoCopy bbs(std::string("door32bad_") + b.name);
  const std::string usersBefore = bbs.Read("USERS.BBS");
  std::string handle = b.handle;
  int file = -1;
  if (handle == "file") {
    file = open(bbs.Path("USERS.BBS").c_str(), O_RDONLY);  // inherited by the door
    ASSERT_GE(file, 0);
    handle = std::to_string(file);
  }
  bbs.Remove("DOOR.SYS");
  bbs.Write("DOOR32.SYS", Door32For(b.commType, handle));
  PtySession local;
  local.ModelAltScreen();
  ASSERT_TRUE(StartDoor(local, bbs, ""));
  std::string says = b.says;
  const size_t at = says.find("{fd}");
  if (at != std::string::npos) says.replace(at, 4, handle);
  // Shown while the door pauses, then left on the normal screen.
  ASSERT_TRUE(local.WaitForText(says.substr(0, 40))) << local.ScreenText();
  EXPECT_EQ(local.WaitExit(10000), 0);
  if (file >= 0) close(file);
  EXPECT_NE(local.ScreenText().find(says.substr(0, 80)), std::string::npos) << local.ScreenText();
  EXPECT_TRUE(bbs.Read("USERS.BBS") == usersBefore);
  EXPECT_FALSE(std::filesystem::exists(bbs.Path("TAMLEX.LOG")));
}

const BadHandle kBad[] = {
    {"NotOpen", "2", "77", "Tamlex: DOOR32.SYS hands over descriptor 77 as a telnet socket, but it is not open"},
    {"PlainFile", "2", "file", "Tamlex: DOOR32.SYS hands over descriptor {fd} as a telnet socket, but it is a file"},
    {"MinusOneWithoutCom1", "2", "-1",
     "Tamlex: DOOR32.SYS hands over no descriptor (-1) and TAMLEX_COM1 is not set: set it to stdio for a door run on "
     "the caller's terminal or to tcp:HOST:PORT for a socket door"},
};
INSTANTIATE_TEST_SUITE_P(Handles, Door32BadHandle, ::testing::ValuesIn(kBad),
                         [](const ::testing::TestParamInfo<BadHandle>& i) { return std::string(i.param.name); });

// A BBS that writes every drop file for every door (DOOR.SYS naming COM1,
// DOOR32.SYS handing over the socket, DORINFO1.DEF): /P naming DOOR32.SYS reads
// it; without that, DOOR.SYS's COM1 has no line and the message says where the
// line is.
TEST(Door32BesideDoorSys, PNamesTheFileOrTheMessageSaysSo) {
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "/P names door32.sys" : "/P names the directory");
    DemoCopy bbs(std::string("door32_beside_") + (named ? "named" : "dir"));
    CallerLine caller;
    caller.SpeakTelnet();
    ASSERT_TRUE(caller.OpenPair());
    bbs.Write("door32.sys", Door32For("2", std::to_string(caller.DoorFd())));
    bbs.Write("DORINFO1.DEF", "Demo BBS\r\nJane\r\nSysop\r\nCOM1\r\n");
    PtySession local;
    local.ModelAltScreen();
    ASSERT_TRUE(StartDoor(local, bbs, "", {"/P" + bbs.Dir() + (named ? "/door32.sys" : "")}));
    caller.ReleaseDoorEnd();
    if (!named) {
      EXPECT_EQ(local.WaitExit(10000), 0);
      const std::string shown = local.ScreenText();
      EXPECT_TRUE(Has(shown, "Tamlex: COM1 has no line")) << shown;
      EXPECT_TRUE(Has(shown, "Tamlex: DOOR32.SYS lies beside DOOR.SYS: /P<dir>/DOOR32.SYS reads it instead")) << shown;
      EXPECT_FALSE(std::filesystem::exists(bbs.Path("TAMLEX.LOG")));
      continue;
    }
    ASSERT_TRUE(WaitBothForText(caller, local, "Version")) << local.ScreenText();
    ASSERT_TRUE(WaitBothQuiet(caller, local));
    EXPECT_TRUE(Has(local.RawOutput(), "Opening \"DOOR32.SYS\"."));
    caller.Send("q");
    EXPECT_EQ(local.WaitExit(), 0);
    EXPECT_TRUE(Has(bbs.Read("TAMLEX.LOG"), "John Smith Loaded Tamlex")) << bbs.Read("TAMLEX.LOG");
  }
}

// TAMLEX_CHARSET fixes the caller's character set on a line DOOR32.SYS hands
// over, where no line value can name one: no probe is sent, and the frames go
// out in the set named whatever the terminal would have answered.
TEST(Door32Charset, TamlexCharsetFixesItWithoutAProbe) {
  struct {
    const char* name;
    const char* setting;
    bool silent;   // the terminal answers nothing
    const char* frame;  // the main menu's frame line as the caller receives it
  } const kCases[] = {
      {"Utf8ForASilentTerminal", "utf8", true, "\u2500\u2500\u2500"},
      {"Cp437ForAUtf8Terminal", "cp437", false, "\xc4\xc4\xc4"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DemoCopy bbs(std::string("door32_charset_") + c.name);
    CallerLine caller;
    caller.SpeakTelnet();
    if (c.silent) caller.StaySilent();
    ASSERT_TRUE(caller.OpenPair());
    bbs.Remove("DOOR.SYS");
    bbs.Write("DOOR32.SYS", Door32For("2", std::to_string(caller.DoorFd())));
    PtySession local;
    ASSERT_TRUE(StartDoor(local, bbs, "", {}, {{"TAMLEX_CHARSET", c.setting}}));
    caller.ReleaseDoorEnd();
    ASSERT_TRUE(WaitBothForText(caller, local, "Version"))
        << local.ScreenText();
    ASSERT_TRUE(WaitBothQuiet(caller, local));
    EXPECT_FALSE(Has(caller.RawInput(), "\x1b[6n"));
    EXPECT_TRUE(Has(caller.RawInput(), c.frame));
    caller.Send("q");
    EXPECT_EQ(local.WaitExit(), 0);
    EXPECT_TRUE(Has(local.ScreenText(), "(set by TAMLEX_CHARSET)")) << local.ScreenText();
  }
}

}  // namespace
