// The key wait with a caller on a real socket, on either driver, with only the
// poll() under the idle wait in the test's hands: every sleep of the door must
// be one that lasts until something arrives (no time-out at all), and the door
// must wake exactly when the test makes something arrive: once for the
// caller's key, once for the hang-up that ends the run.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/console/console.h"
#include "door/dropfile/session_state.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/pc/fossil_driver.h"
#include "platform/pc/intcall.h"
#include "platform/pc/pc.h"
#include "serial/port.h"
#include "serial/port_state.h"
#include "serial/uart_driver.h"
#include "support/test_support.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::line;
using namespace tamlex::platform::pc;
using namespace tamlex::serial;
using namespace tamlex::dropfile;
using namespace tamlex::console;

namespace {

enum class Ending { kCallerHangsUp, kSighup };

struct WaitCase {
  const char* name;
  bool uart;
  Ending ending;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

// What the door's sleeps looked like, and what the test does at each.
struct Sleeps {
  int caller = -1;  // the caller's end of the socket pair
  Ending ending = Ending::kCallerHangsUp;
  std::vector<int> timeouts;
  std::vector<int> results;
};
Sleeps gSleeps;

// Stands in for poll() under the wait. At its first sleep the caller types a
// key, at its second the line is hung up; the real poll() then sees it. A
// sleep the test did not expect gets nothing and a short guard, so a door that
// woke on its own is seen as a sleep that returned empty.
int ScriptedPoll(pollfd* fds, nfds_t count, int timeoutMs) {
  const size_t sleep = gSleeps.timeouts.size();
  gSleeps.timeouts.push_back(timeoutMs);
  if (sleep == 0) {
    (void)!write(gSleeps.caller, "k", 1);
  } else if (sleep == 1) {
    if (gSleeps.ending == Ending::kCallerHangsUp) {
      close(gSleeps.caller);
      gSleeps.caller = -1;
    } else {
      raise(SIGHUP);
    }
  }
  const int r = poll(fds, count, sleep < 2 ? 5000 : 50);
  gSleeps.results.push_back(r);
  return r;
}

class KeyWait : public ::testing::TestWithParam<WaitCase> {
 protected:
  void SetUp() override {
    ResetAll();
    ProgramInstallSignalHandlers();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    gSleeps = Sleeps{};
    gSleeps.caller = sv[0];
    gSleeps.ending = GetParam().ending;
    std::string reason;
    line_ = ChannelOpenValue("fd:" + std::to_string(sv[1]), reason);
    ASSERT_NE(line_, nullptr) << reason;
    SessionState().localMode = false;
    SessionState().comPort = 1;
    if (GetParam().uart) {
      UartInit();
      PcSerialAttach(1, line_);
      PortUseUart();
    } else {
      FossilDriverInstall();
      FossilDriverAttach(1, line_);
      std::string identity;
      PortUseFossil(identity);
    }
    PortOpen(1);
    ASSERT_TRUE(PortMutable().portOpened);
    PortSetSpeed(38400);
    // The real wait from here on; only its poll() is the test's.
    IdleReset();
    IdleSetPoller(ScriptedPoll);
  }
  void TearDown() override {
    IdleReset();
    PortClose(1);
    ResetAll();
    ChannelClose(line_);
    if (gSleeps.caller >= 0) close(gSleeps.caller);
  }
  Channel* line_ = nullptr;
};

TEST_P(KeyWait, SleepsUntilTheKeyAndUntilTheHangUp) {
  EXPECT_EQ(ConsoleReadKey(), 'k');
  EXPECT_EQ(RunUntilHalt([] { ConsoleReadKey(); }), 0) << "the hang-up ends the run";
  EXPECT_EQ(gSleeps.timeouts, (std::vector<int>{kIdleForever, kIdleForever}))
      << "every sleep lasts until something arrives, and there is one for each thing that did";
  for (int r : gSleeps.results) EXPECT_GT(r, 0) << "the door woke without anything arriving";
}

const WaitCase kCases[] = {
    {"FossilCallerHangsUp", false, Ending::kCallerHangsUp},
    {"FossilSighup", false, Ending::kSighup},
    {"UartCallerHangsUp", true, Ending::kCallerHangsUp},
    {"UartSighup", true, Ending::kSighup},
};
INSTANTIATE_TEST_SUITE_P(Drivers, KeyWait, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
