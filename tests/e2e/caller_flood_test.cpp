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
#include <iterator>
#include <sstream>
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

// Over TCP the caller's close waits behind everything it sent: a caller who
// floods the main prompt with keys it ignores and then closes its connection
// is seen gone within 2 s of the close, because the line side reads what the
// door cannot hold and drops it, as a real line overruns. The flood runs two
// seconds: what waits behind the close is what the two ends' socket buffers
// hold, which a longer flood does not make larger.
TEST_P(HostileCaller, HangUpBehindAFloodOverTcpIsSeenWithinTwoSeconds) {
  const Driver& d = GetParam();
  DemoCopy bbs(std::string("tcpflood_") + d.name);
  if (*d.setup) {
    ASSERT_TRUE(bbs.Setup(d.setup));
  }
  CallerLine caller;
  PtySession local;
  ASSERT_TRUE(caller.Listen());
  ASSERT_TRUE(StartDoor(local, bbs, "tcp:127.0.0.1:" + std::to_string(caller.ListenPort())));
  ASSERT_TRUE(caller.Accept());
  ASSERT_TRUE(WaitBothForText(caller, local, "Version"));
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  const std::string keys(65536, 'z');
  size_t sent = 0;
  const auto floodEnd = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < floodEnd) {
    const ssize_t n = send(caller.Fd(), keys.data(), keys.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<size_t>(n);
    caller.Pump(0);
    local.ReadOutput(n > 0 ? 0 : 1);
  }
  int queued = 0;
  ASSERT_EQ(ioctl(caller.Fd(), SIOCOUTQ, &queued), 0);
  EXPECT_GT(queued, 0) << "the door kept up with the flood: nothing waits behind the close";
  const auto closedAt = Clock::now();
  caller.HangUp();
  EXPECT_EQ(local.WaitExit(2000), 0) << "the door went on after the caller hung up; " << sent << " bytes sent, "
                                     << queued << " still queued at the close";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closedAt).count();
  EXPECT_LE(took, 2000);
  EXPECT_NE(LastLocalScreen(local).find("Carrier Dropped, returning to BBS."), std::string::npos);
}

// The door's wake-ups (voluntary context switches) and processor time in
// clock ticks so far, from /proc; false when it is gone.
bool DoorActivity(pid_t pid, long& wakeUps, long& ticks) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  wakeUps = -1;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) wakeUps = std::stol(line.substr(24));
  }
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (wakeUps < 0 || close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  ticks = utime + stime;
  return true;
}

// A caller floods the door without reading anything, then goes quiet and
// still reads nothing: telnet requests whose answers the door holds back, or
// redraw keys whose screens back the line up. Once the door has dealt with
// what came, its wait sleeps on the line taking output (or the stall
// deadline) and not on the unread input: over two seconds it wakes no more
// than a door at its prompt would, and uses no processor time to speak of.
// (The flood runs one second; what the door has to do about it is bounded by
// what fits the line, not by how long the flood lasts.)
TEST_P(HostileCaller, QuietCallerAfterAFloodLeavesTheDoorAsleep) {
  const Driver& d = GetParam();
  struct Flood {
    const char* name;
    bool telnet;
    std::string unit;  // sent over and over
  };
  const Flood kFloods[] = {
      {"telnet requests", true, "\xff\xfe\x01\xff\xfd\x01"},  // IAC DONT ECHO, IAC DO ECHO: two answers
      {"redraw keys", false, "x"},
  };
  for (const Flood& f : kFloods) {
    SCOPED_TRACE(f.name);
    DemoCopy bbs(std::string("quiet_") + d.name + (f.telnet ? "_telnet" : "_redraw"));
    CallerLine caller;
    PtySession local;
    if (f.telnet) caller.SpeakTelnet();
    StartAtMainPrompt(d, bbs, caller, local, f.telnet ? ",telnet" : "");
    std::string burst;
    while (burst.size() < 30000) burst += f.unit;
    const auto floodEnd = Clock::now() + std::chrono::seconds(1);
    size_t sent = 0;
    while (Clock::now() < floodEnd && (f.telnet || sent < 3000)) {
      const size_t want = f.telnet ? burst.size() : 3000 - sent;
      const ssize_t n = send(caller.Fd(), burst.data(), want, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<size_t>(n);
      local.ReadOutput(n > 0 ? 0 : 5);
    }
    // The door deals with what came; the sysop's screen is read meanwhile.
    const auto settle = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < settle) local.ReadOutput(20);
    long wakeUpsBefore = 0, ticksBefore = 0, wakeUpsAfter = 0, ticksAfter = 0;
    ASSERT_TRUE(DoorActivity(local.Pid(), wakeUpsBefore, ticksBefore));
    const auto window = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < window) local.ReadOutput(50);
    ASSERT_TRUE(DoorActivity(local.Pid(), wakeUpsAfter, ticksAfter)) << "the door is gone";
    EXPECT_LE(wakeUpsAfter - wakeUpsBefore, 20) << "after " << sent << " bytes";
    EXPECT_LE(ticksAfter - ticksBefore, 5) << "processor time in clock ticks";
    caller.HangUp();
    EXPECT_EQ(local.WaitExit(5000), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, HostileCaller, ::testing::ValuesIn(kDrivers),
                         [](const ::testing::TestParamInfo<Driver>& i) { return std::string(i.param.name); });

}  // namespace
