// The door started the way Linux BBSes start their doors: under forkpty, the
// caller's terminal on the pty's master side and the door's standard input and
// output on its slave (TAMLEX_COM1=stdio), DOOR.SYS naming COM1:, and the
// sysop's screen on a second terminal named by TAMLEX_LOCAL_TTY. The caller
// walks to the editor and back; then the caller drops, in the ways a BBS
// passes that on, or the sysop hangs up.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "caller_line.h"

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reads the caller's and the sysop's terminals until text shows on both.
bool WaitBoth(PtySession& caller, PtyTerminal& sysop, const std::string& text, int timeoutMs = 8000) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    if (caller.ScreenText().find(text) != std::string::npos && sysop.ScreenText().find(text) != std::string::npos)
      return true;
    if (NowMs() >= deadline) return false;
    struct pollfd p[2] = {{caller.MasterFd(), POLLIN, 0}, {sysop.MasterFd(), POLLIN, 0}};
    poll(p, 2, 20);
    caller.ReadOutput(0);
    sysop.Pump(0);
  }
}

// Reads both until neither has received anything for quietMs.
void WaitBothQuiet(PtySession& caller, PtyTerminal& sysop, int quietMs = 250) {
  const int64_t deadline = NowMs() + 10000;
  size_t c = caller.RawOutput().size(), s = sysop.RawOutput().size();
  int64_t last = NowMs();
  while (NowMs() < deadline && NowMs() - last < quietMs) {
    caller.ReadOutput(10);
    sysop.Pump(10);
    if (caller.RawOutput().size() != c || sysop.RawOutput().size() != s) {
      c = caller.RawOutput().size();
      s = sysop.RawOutput().size();
      last = NowMs();
    }
  }
}

enum class Drop { kMasterCloses, kSighupThenSigterm, kSysopAltH };

struct DropCase {
  const char* name;
  Drop drop;
  const char* setup;
};

class BbsStdio : public ::testing::TestWithParam<DropCase> {};

TEST_P(BbsStdio, CallerWalksThenDrops) {
  const DropCase& c = GetParam();
  DemoCopy bbs(std::string("stdio_") + c.name);
  if (*c.setup) {
    ASSERT_TRUE(bbs.Setup(c.setup));
  }
  const std::string usersBefore = bbs.Read("USERS.BBS");
  PtyTerminal sysop;
  ASSERT_TRUE(sysop.Open());
  PtySession caller;
  ASSERT_TRUE(caller.Start(BinaryPath("tamlex"), {}, bbs.Dir(),
                           {{"RA", bbs.Dir()}, {"TAMLEX_COM1", "stdio"}, {"TAMLEX_LOCAL_TTY", sysop.Path()}}));

  auto step = [&](const std::string& keys, const char* shows) {
    SCOPED_TRACE(keys);
    if (!keys.empty()) caller.Send(keys);
    ASSERT_TRUE(WaitBoth(caller, sysop, shows))
        << "caller:\n" << caller.ScreenText() << "sysop:\n" << sysop.ScreenText();
    WaitBothQuiet(caller, sysop);
  };
  step("", "Version");
  step("e", "Please Enter Name To Edit : ");
  step("John Smith\r", "Birmingham");
  step("\x1b", "Exit Editor");
  step("y", "Version");

  int code = -1;
  if (c.drop == Drop::kMasterCloses) {
    code = caller.HangUpAndWait(10000);
  } else if (c.drop == Drop::kSysopAltH) {
    // The door cannot hang up the BBS's standard input and output: it ends,
    // and what becomes of the caller is the BBS's to decide.
    sysop.Send("\x1bh");
    code = caller.WaitExit(10000);
  } else {
    ASSERT_EQ(kill(caller.Pid(), SIGHUP), 0);
    ASSERT_EQ(kill(caller.Pid(), SIGTERM), 0);
    code = caller.WaitExit(10000);
    // The caller's terminal is the door's standard error too: the door's end
    // is not written to the caller.
    EXPECT_EQ(caller.RawOutput().find("Carrier Dropped"), std::string::npos);
  }
  EXPECT_EQ(code, 0);
  sysop.Pump(200);
  // The sysop's terminal is given back with the reason on its normal screen.
  EXPECT_NE(sysop.RawOutput().rfind("\x1b[?1049l"), std::string::npos);
  EXPECT_NE(sysop.ScreenText().find("Carrier Dropped, returning to BBS."), std::string::npos) << sysop.ScreenText();
  if (c.drop == Drop::kSighupThenSigterm) {
    // SIGTERM is named too when it came before the door wrote its last words.
    EXPECT_NE(sysop.ScreenText().find("Tamlex: SIGHUP"), std::string::npos) << sysop.ScreenText();
  }
  EXPECT_TRUE(bbs.Read("USERS.BBS") == usersBefore);
  const std::string log = bbs.Read("TAMLEX.LOG");
  EXPECT_NE(log.find("Loaded Tamlex"), std::string::npos) << log;
  EXPECT_EQ(log.find("Closes Down"), std::string::npos) << log;
}

const DropCase kDrops[] = {
    {"MasterClosesUart", Drop::kMasterCloses, ""},
    {"MasterClosesFossil", Drop::kMasterCloses, "UseFossilDriver=yes"},
    {"SighupThenSigtermUart", Drop::kSighupThenSigterm, ""},
    {"SighupThenSigtermFossil", Drop::kSighupThenSigterm, "UseFossilDriver=yes"},
    {"SysopAltHUart", Drop::kSysopAltH, ""},
};
INSTANTIATE_TEST_SUITE_P(Drops, BbsStdio, ::testing::ValuesIn(kDrops),
                         [](const ::testing::TestParamInfo<DropCase>& i) { return std::string(i.param.name); });

}  // namespace
