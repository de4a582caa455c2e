// The key wait with a caller on a real socket, on either driver, with only the
// poll() under the idle wait in the test's hands: every sleep of the door must
// be one that lasts until something arrives (no time-out at all), and the door
// must wake exactly when the test makes something arrive: once for the
// caller's key, once for the hang-up that ends the run. After a lone ESC the
// door waits for the rest of a sequence in one sleep bounded by the window.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/console/console.h"
#include "door/dropfile/session_testing.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/pc/fossil_driver.h"
#include "platform/pc/intcall.h"
#include "platform/pc/pc.h"
#include "serial/port.h"
#include "serial/port_testing.h"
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

// A caller on one end of a socket pair, the other end the door's line on COM1
// under the FOSSIL driver or the UART driver; the real wait with the test's
// poll() under it.
class CallerOnSocket {
 protected:
  void Open(bool uart, IdlePoller poller) {
    ResetAll();
    ProgramInstallSignalHandlers();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    caller_ = sv[0];
    std::string reason;
    line_ = ChannelOpenValue("fd:" + std::to_string(sv[1]), reason);
    ASSERT_NE(line_, nullptr) << reason;
    SessionState().localMode = false;
    SessionState().comPort = 1;
    if (uart) {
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
    IdleSetPoller(poller);
  }
  void Close() {
    IdleReset();
    PortClose(1);
    ResetAll();
    ChannelClose(line_);
    if (caller_ >= 0) close(caller_);
  }
  Channel* line_ = nullptr;
  int caller_ = -1;  // the caller's end of the socket pair
};

class KeyWait : public ::testing::TestWithParam<WaitCase>, public CallerOnSocket {
 protected:
  void SetUp() override {
    gSleeps = Sleeps{};
    gSleeps.ending = GetParam().ending;
    Open(GetParam().uart, ScriptedPoll);
    gSleeps.caller = caller_;
  }
  void TearDown() override {
    caller_ = gSleeps.caller;
    Close();
  }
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

namespace {

// A lone ESC from the caller, then the rest of a cursor sequence or nothing.
struct EscapeCase {
  const char* name;
  bool uart;
  const char* rest;  // what the caller sends while the door waits for more
  uint8_t key;       // what the door reads first
  uint64_t waitedMs;  // how long the test clock ran meanwhile
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

struct EscapeSleeps {
  int caller = -1;
  const char* rest = "";
  std::vector<int> timeouts;
};
EscapeSleeps gEscape;
struct KeepsPolling {};

// Stands in for poll() under the wait. At the first sleep the caller sends
// ESC; at the second it sends the rest, which the real poll() then sees, or,
// with no rest, the test clock runs on by the sleep's time and nothing comes.
// A wait that keeps polling is stopped.
int EscapePoll(pollfd* fds, nfds_t count, int timeoutMs) {
  const size_t sleep = gEscape.timeouts.size();
  gEscape.timeouts.push_back(timeoutMs);
  if (sleep > 60) throw KeepsPolling{};
  if (sleep == 0) {
    (void)!write(gEscape.caller, "\x1b", 1);
    return poll(fds, count, 5000);
  }
  if (sleep == 1 && *gEscape.rest != '\0') {
    (void)!write(gEscape.caller, gEscape.rest, std::strlen(gEscape.rest));
    return poll(fds, count, 5000);
  }
  if (timeoutMs > 0) ClockAdvance(static_cast<uint64_t>(timeoutMs));
  return poll(fds, count, 0);
}

class EscapeWait : public ::testing::TestWithParam<EscapeCase>, public CallerOnSocket {
 protected:
  void SetUp() override {
    gEscape = EscapeSleeps{};
    gEscape.rest = GetParam().rest;
    Open(GetParam().uart, EscapePoll);
    gEscape.caller = caller_;
  }
  void TearDown() override { Close(); }
};

TEST_P(EscapeWait, TheRestOfASequenceIsWaitedForInOneSleep) {
  const uint64_t start = ClockMs();
  EXPECT_EQ(ConsoleReadKey(), GetParam().key);
  EXPECT_EQ(ClockMs() - start, GetParam().waitedMs);
  EXPECT_EQ(gEscape.timeouts, (std::vector<int>{kIdleForever, static_cast<int>(kEscapeWindowMs)}))
      << "one sleep for the ESC, one bounded by the window for what follows it";
}

const EscapeCase kEscapeCases[] = {
    {"FossilLoneEscape", false, "", kKeyEscape, kEscapeWindowMs},
    {"FossilCursorKey", false, "[A", kKeyUp, 0},
    {"UartLoneEscape", true, "", kKeyEscape, kEscapeWindowMs},
    {"UartCursorKey", true, "[A", kKeyUp, 0},
};
INSTANTIATE_TEST_SUITE_P(Drivers, EscapeWait, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
