// Hostile callers against the real binary on both drivers: one who sends telnet
// requests without end and reads nothing must not make the door's memory grow,
// and one who floods the line and then hangs up must be noticed at once, however
// much of the flood the door has not read yet.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <linux/sockios.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "caller_line.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Driver {
  const char* name;
  const char* setup;  // tamlex-setup assignments, empty for the built-in UART driver
};

const Driver kDrivers[] = {
    {"Fossil", "UseFossilDriver=yes"},
    {"Uart", ""},
};

// How long the negotiating caller keeps at it, and the most the door may hold.
constexpr auto kNegotiationRun = std::chrono::seconds(30);
constexpr long kMaxRssKiB = 16 * 1024;

// The resident memory of a process, from /proc/PID/status; -1 when it is gone.
long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Whether this test program (and so the door beside it) carries a sanitizer,
// whose own bookkeeping makes memory figures say nothing about the door.
bool SanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// Starts the door on a socket pair in a copy of the demo BBS and waits for the
// main screen on both sides.
void StartAtMainPrompt(const Driver& d, DemoCopy& bbs, CallerLine& caller, PtySession& local,
                       const std::string& options) {
  if (*d.setup) {
    ASSERT_TRUE(bbs.Setup(d.setup));
  }
  ASSERT_TRUE(caller.OpenPair());
  ASSERT_TRUE(StartDoor(local, bbs, "fd:" + std::to_string(caller.DoorFd()) + options));
  caller.ReleaseDoorEnd();
  ASSERT_TRUE(WaitBothForText(caller, local, "Version"));
  ASSERT_TRUE(WaitBothQuiet(caller, local));
}

class HostileCaller : public ::testing::TestWithParam<Driver> {};

// IAC DO 99 over and over for 30 s, nothing read: the door refuses the option
// once, stops reading the line while its answer waits, and its memory stays
// where it was. Afterwards the door still serves the caller.
TEST_P(HostileCaller, EndlessRefusedRequestsLeaveMemoryBounded) {
  if (SanitizerBuild()) GTEST_SKIP() << "memory figures of a sanitizer build say nothing about the door";
  const Driver& d = GetParam();
  DemoCopy bbs(std::string("negotiate_") + d.name);
  CallerLine caller;
  PtySession local;
  caller.SpeakTelnet();
  StartAtMainPrompt(d, bbs, caller, local, ",telnet");
  const size_t commandsBefore = caller.TelnetCommands().size();

  // The requests go out as one unbroken stream: a send that takes part of the
  // buffer is continued where it stopped.
  std::string requests;
  for (int i = 0; i < 20000; ++i) requests += "\xff\xfd\x63";  // IAC DO 99
  size_t at = 0;
  long largest = 0;
  size_t sent = 0;
  const auto end = Clock::now() + kNegotiationRun;
  auto nextSample = Clock::now();
  while (Clock::now() < end) {
    const ssize_t n = send(caller.Fd(), requests.data() + at, requests.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      at = (at + static_cast<size_t>(n)) % requests.size();
    }
    local.ReadOutput(n > 0 ? 0 : 5);
    if (Clock::now() >= nextSample) {
      const long rss = ResidentKiB(local.Pid());
      ASSERT_GT(rss, 0) << "the door is gone";
      largest = std::max(largest, rss);
      nextSample += std::chrono::milliseconds(100);
    }
  }
  EXPECT_LT(largest, kMaxRssKiB) << "after " << sent << " bytes of requests";
  EXPECT_GT(sent, 1u << 20) << "the flood never got going";

  // The last request is finished; the caller reads again: one refusal came, and
  // the door still answers keys.
  caller.Send(requests.substr(at, (3 - at % 3) % 3));
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  EXPECT_EQ(caller.TelnetCommands().substr(commandsBefore), "\xff\xfc\x63");  // IAC WONT 99
  caller.Send("q");
  EXPECT_EQ(local.WaitExit(10000), 0);
}

// Floods the line with keys the main prompt ignores until megabytes wait for the
// door, then hangs up: the door ends within a second of the close.
TEST_P(HostileCaller, HangUpAfterAFloodIsSeenAtOnce) {
  const Driver& d = GetParam();
  DemoCopy bbs(std::string("floodclose_") + d.name);
  CallerLine caller;
  PtySession local;
  StartAtMainPrompt(d, bbs, caller, local, "");
  // A large send buffer on the caller's end: on a socket pair what it holds is
  // what the door has received and not read yet.
  const int big = 8 << 20;
  if (setsockopt(caller.Fd(), SOL_SOCKET, SO_SNDBUFFORCE, &big, sizeof big) != 0) {
    setsockopt(caller.Fd(), SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  }
  const std::string keys(65536, 'z');
  int queued = 0;
  const auto giveUp = Clock::now() + std::chrono::seconds(10);
  while (queued < (2 << 20) && Clock::now() < giveUp) {
    send(caller.Fd(), keys.data(), keys.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    caller.Pump(0);
    local.ReadOutput(0);
    ASSERT_EQ(ioctl(caller.Fd(), SIOCOUTQ, &queued), 0);
  }
  ASSERT_GE(queued, 2 << 20) << "the flood must leave megabytes unread";
  caller.HangUp();
  EXPECT_EQ(local.WaitExit(1000), 0) << "the door went on after the caller hung up";
  EXPECT_NE(LastLocalScreen(local).find("Carrier Dropped, returning to BBS."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Drivers, HostileCaller, ::testing::ValuesIn(kDrivers),
                         [](const ::testing::TestParamInfo<Driver>& i) { return std::string(i.param.name); });

}  // namespace
