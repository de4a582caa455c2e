// What the sysop's terminal shows in the corners of a start: the wait for a
// telnet caller on the local screen (and given up from it), a local session
// on the terminal on stdio while stdio is bound to COM1 or TAMLEX_LOCAL_TTY is
// set, the demo on an 80x24 terminal, and terminals that cannot hold the local
// screen.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "caller_line.h"

namespace {


class ListenWait : public ::testing::TestWithParam<const char*> {};

// Escape or Q on the sysop's keyboard ends the wait as a dropped caller would.
TEST_P(ListenWait, SysopGivesUp) {
  DemoCopy bbs(std::string("listen_give_up_") + (GetParam()[0] == 'q' ? "q" : "esc"));
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const std::string waiting = "Tamlex: waiting for a telnet caller on 127.0.0.1:" + std::to_string(port);
  PtySession local;
  local.ModelAltScreen();
  ASSERT_TRUE(StartDoor(local, bbs, "listen:127.0.0.1:" + std::to_string(port)));
  ASSERT_TRUE(local.WaitForText("Escape or Q gives up the wait.")) << local.ScreenText();
  ASSERT_TRUE(local.WaitQuiet());
  // On the door's own screen, below the opening line, not scribbled over it.
  EXPECT_EQ(local.Row(2).substr(0, waiting.size()), waiting) << local.ScreenText();
  local.Send(GetParam());
  EXPECT_EQ(local.WaitExit(), 0);
  EXPECT_TRUE(Has(local.ScreenText(), "Carrier Dropped, returning to BBS.")) << local.ScreenText();
  EXPECT_FALSE(Has(local.ScreenText(), "waiting for a telnet caller")) << local.ScreenText();
  EXPECT_FALSE(std::filesystem::exists(bbs.Path("TAMLEX.LOG")));
}

INSTANTIATE_TEST_SUITE_P(Keys, ListenWait, ::testing::Values("\x1b", "q"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param[0] == 'q' ? "Q" : "Escape");
                         });

// Once the caller is there, the wait leaves nothing behind on the sysop's screen.
TEST(ListenWaitEnds, NoStrayTextOnceTheCallerIsThere) {
  DemoCopy bbs("listen_caller");
  const int port = FreePort();
  ASSERT_GT(port, 0);
  PtySession local;
  ASSERT_TRUE(StartDoor(local, bbs, "listen:127.0.0.1:" + std::to_string(port)));
  ASSERT_TRUE(local.WaitForText("waiting for a telnet caller"));
  CallerLine caller;
  caller.SpeakTelnet();
  ASSERT_TRUE(caller.Connect(port));
  ASSERT_TRUE(WaitBothForText(caller, local, "Version", 8000)) << local.ScreenText();
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  EXPECT_FALSE(Has(local.ScreenText(), "waiting for a telnet caller")) << local.ScreenText();
  EXPECT_FALSE(Has(local.ScreenText(), "gives up the wait")) << local.ScreenText();
  caller.Send("q");
  EXPECT_EQ(local.WaitExit(), 0);
}

// A local session (DOOR.SYS says COM0:, or /L) uses the terminal on stdio as
// the sysop's screen and keyboard, also while TAMLEX_COM1=stdio is set and
// while TAMLEX_LOCAL_TTY, which is for watching a caller, names another one.
struct LocalSessionCase {
  const char* name;
  bool com0;      // DOOR.SYS names COM0: (else /L and the logon)
  bool stdioBound;
  bool localTty;
};

void PrintTo(const LocalSessionCase& c, std::ostream* os) { *os << c.name; }

class LocalSessionOnStdio : public ::testing::TestWithParam<LocalSessionCase> {};

TEST_P(LocalSessionOnStdio, UsesTheTerminalOnStdio) {
  const LocalSessionCase& c = GetParam();
  DemoCopy bbs(std::string("local_stdio_") + c.name);
  if (c.com0) {
    std::string doorSys = bbs.Read("DOOR.SYS");
    doorSys.replace(0, doorSys.find('\r'), "COM0:");
    bbs.Write("DOOR.SYS", doorSys);
  }
  PtyTerminal watcher;
  ASSERT_TRUE(watcher.Open());
  std::map<std::string, std::string> env;
  if (c.localTty) env["TAMLEX_LOCAL_TTY"] = watcher.Path();
  PtySession local;
  ASSERT_TRUE(StartDoor(local, bbs, c.stdioBound ? "stdio" : "", c.com0 ? std::vector<std::string>{}
                                                                           : std::vector<std::string>{"/L"},
                        env));
  if (!c.com0) {
    ASSERT_TRUE(local.WaitForText("Local Logon")) << local.ScreenText();
    local.Send("\r");
  }
  ASSERT_TRUE(local.WaitForText("Version")) << local.ScreenText();
  ASSERT_TRUE(local.WaitQuiet());
  watcher.Pump(50);
  EXPECT_FALSE(Has(watcher.ScreenText(), "Version")) << watcher.ScreenText();
  local.Send("q");
  EXPECT_EQ(local.WaitExit(), 0);
  const std::string log = bbs.Read("TAMLEX.LOG");
  EXPECT_TRUE(Has(log, c.com0 ? "JANE DOE Loaded Tamlex" : "Loaded Tamlex")) << log;
  EXPECT_TRUE(Has(log, "Closes Down")) << log;
}

const LocalSessionCase kLocalSessions[] = {
    {"Com0WithStdioBound", true, true, false},
    {"Com0WithStdioBoundAndLocalTty", true, true, true},
    {"LocalLogonWithLocalTty", false, false, true},
};
INSTANTIATE_TEST_SUITE_P(Sessions, LocalSessionOnStdio, ::testing::ValuesIn(kLocalSessions),
                         [](const ::testing::TestParamInfo<LocalSessionCase>& i) { return std::string(i.param.name); });

// What `make demo` runs, a local logon in the demo BBS, reaches the main prompt
// on the common 80x24 terminal and draws there what an 80x25 one shows in its
// first 24 rows.
TEST(DemoTerminalSize, MainPromptOn80x24) {
  std::string shown[2];
  const int rows[2] = {24, 25};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(rows[i]);
    DemoCopy bbs("demo_rows_" + std::to_string(rows[i]));
    PtySession term(rows[i], 80);
    ASSERT_TRUE(term.Start(BinaryPath("tamlex"), {"/L"}, bbs.Dir(), {{"RA", bbs.Dir()}}));
    ASSERT_TRUE(term.WaitForText("Local Logon")) << term.ScreenText();
    term.Send("\r");
    ASSERT_TRUE(term.WaitForText("Your Choice")) << term.ScreenText();
    ASSERT_TRUE(term.WaitQuiet());
    for (int r = 1; r <= 24; ++r) shown[i] += term.Row(r) + "\n";
    term.Send("q");
    EXPECT_EQ(term.WaitExit(), 0);
  }
  EXPECT_EQ(shown[0], shown[1]);
  EXPECT_TRUE(Has(shown[0], "Version")) << shown[0];
}

// Terminals that cannot hold the local screen: one line on standard error says
// what it needs; a caller's session goes on without it, a local one cannot.
struct NoScreenCase {
  const char* name;
  int rows;
  std::map<std::string, std::string> env;
  bool local;  // /L instead of a caller on a socket
  const char* says;
};

void PrintTo(const NoScreenCase& c, std::ostream* os) { *os << c.name; }

class NoLocalScreen : public ::testing::TestWithParam<NoScreenCase> {};

TEST_P(NoLocalScreen, SaysWhatItNeeds) {
  const NoScreenCase& c = GetParam();
  DemoCopy bbs(std::string("noscreen_") + c.name);
  const std::string usersBefore = bbs.Read("USERS.BBS");
  CallerLine caller;
  std::map<std::string, std::string> env = {{"RA", bbs.Dir()}};
  if (!c.local) {
    ASSERT_TRUE(caller.OpenPair());
    env["TAMLEX_COM1"] = "fd:" + std::to_string(caller.DoorFd()) + ",utf8";
  }
  for (const auto& [k, v] : c.env) env[k] = v;
  PtySession term(c.rows, 80);
  ASSERT_TRUE(term.Start(BinaryPath("tamlex"), c.local ? std::vector<std::string>{"/L"} : std::vector<std::string>{},
                         bbs.Dir(), env));
  const std::string needs = "(it needs a terminal of at least 80x24 cells that can place the cursor)";
  if (c.local) {
    // Nobody could answer the logon: the one line, and the run ends at once.
    EXPECT_EQ(term.WaitExit(), 1);
    EXPECT_EQ(term.RawOutput(), std::string("Tamlex: no local screen") + c.says + " " + needs + "\r\n");
    EXPECT_FALSE(std::filesystem::exists(bbs.Path("TAMLEX.LOG")));
    return;
  }
  caller.ReleaseDoorEnd();
  ASSERT_TRUE(term.WaitForText("Tamlex: no local screen")) << term.ScreenText();
  // Nothing but the one line: the terminal was left alone.
  EXPECT_TRUE(Has(term.RawOutput(), std::string("Tamlex: no local screen") + c.says + " " + needs)) << term.RawOutput();
  EXPECT_FALSE(Has(term.RawOutput(), "\x1b[?1049h"));
  // The caller's session goes on (the terminal is read meanwhile).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (!Has(caller.ScreenText(), "Version") && std::chrono::steady_clock::now() < deadline) {
    caller.Pump(20);
    term.ReadOutput(0);
  }
  ASSERT_TRUE(Has(caller.ScreenText(), "Version")) << caller.ScreenText();
  ASSERT_TRUE(WaitBothQuiet(caller, term));
  caller.Send("q");
  EXPECT_EQ(term.WaitExit(), 0);
  EXPECT_TRUE(bbs.Read("USERS.BBS") == usersBefore);
}

const NoScreenCase kNoScreen[] = {
    {"DumbTerminal", 25, {{"TERM", "dumb"}}, false, ": TERM=dumb cannot place the cursor"},
    {"SmallTerminal", 23, {}, false, ": the terminal has 80x23 cells"},
    {"UnknownTerm", 25, {{"TERM", "tamlex-no-such-term"}}, false,
     ": TERM=tamlex-no-such-term is not a terminal type this system knows"},
    {"LocalTtyMissing", 25, {{"TAMLEX_LOCAL_TTY", "/dev/pts/tamlex"}}, false,
     " on TAMLEX_LOCAL_TTY: /dev/pts/tamlex: No such file or directory"},
    {"LocalTtyNotATerminal", 25, {{"TAMLEX_LOCAL_TTY", "/dev/null"}}, false,
     " on TAMLEX_LOCAL_TTY: /dev/null is not a terminal"},
    {"LocalLogonOnDumbTerminal", 25, {{"TERM", "dumb"}}, true, ": TERM=dumb cannot place the cursor"},
};
INSTANTIATE_TEST_SUITE_P(Terminals, NoLocalScreen, ::testing::ValuesIn(kNoScreen),
                         [](const ::testing::TestParamInfo<NoScreenCase>& i) { return std::string(i.param.name); });

}  // namespace
