// The caller's line goes away while the door runs: the peer closes its socket or
// the BBS sends the door SIGHUP, at the main prompt, inside a field editor and
// in the middle of drawing a screen; and, while a caller who stopped reading
// holds the door mid-screen, the line's stall limit runs out or the sysop hangs
// up with Alt-H. The door must say so on the sysop's screen, end with code 0
// without its normal close but with a closing log line that says how the
// session ended, and leave USERS.BBS alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include "caller_line.h"

namespace {

enum class Where { kMainPrompt, kFieldEditor, kScreenDisplay };
enum class How { kPeerCloses, kSighup, kStallLimit, kSysopAltH };

// The stall limit the stall cases set, and how soon the door must end after the
// caller stopped reading (limit and slack), or after the sysop's Alt-H.
constexpr int kStallSeconds = 2;
constexpr int kStallDeadlineMs = kStallSeconds * 1000 + 5000;
constexpr int kAltHDeadlineMs = 2000;

struct CarrierCase {
  const char* name;
  Where where;
  How how;
  bool fossil;       // the FOSSIL driver, else the built-in UART driver
  size_t logLines;  // the log after the drop
  const char* closing;  // its last line, the one the drop wrote
};

// Bytes waiting unread on the caller's socket once their count has stopped
// growing for 300 ms (the local screen is read meanwhile); -1 on timeout.
int QueuedUntilStill(int fd, PtySession& local) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int last = -1;
  auto since = Clock::now();
  while (Clock::now() < deadline) {
    local.ReadOutput(20);
    int queued = 0;
    if (ioctl(fd, FIONREAD, &queued) != 0) return -1;
    if (queued != last) {
      last = queued;
      since = Clock::now();
    } else if (queued > 0 && Clock::now() - since >= std::chrono::milliseconds(300)) {
      return queued;
    }
  }
  return -1;
}

class CarrierLost : public ::testing::TestWithParam<CarrierCase> {};

TEST_P(CarrierLost, EndsTheRunWithoutTouchingTheUserFile) {
  const CarrierCase& c = GetParam();
  DemoCopy bbs(std::string("carrier_") + c.name);
  if (c.fossil) {
    ASSERT_TRUE(bbs.Setup("UseFossilDriver=yes"));
  }
  const std::string usersBefore = bbs.Read("USERS.BBS");
  CallerLine caller;
  PtySession local;
  ASSERT_TRUE(caller.OpenPair());
  std::map<std::string, std::string> env;
  if (c.how == How::kStallLimit) env["TAMLEX_STALL_SECONDS"] = std::to_string(kStallSeconds);
  ASSERT_TRUE(StartDoor(local, bbs, "fd:" + std::to_string(caller.DoorFd()) + ",utf8", {}, env));
  ASSERT_TRUE(WaitBothForText(caller, local, "Version"));
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  if (c.where == Where::kScreenDisplay) {
    // A small socket buffer from now on, so that a redraw the caller does not
    // read stops the door part way through the screen.
    int small = 2048;
    ASSERT_EQ(setsockopt(caller.DoorFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  }
  caller.ReleaseDoorEnd();

  // When the line took its last byte: output waits for it from then on.
  auto stopped = std::chrono::steady_clock::now();
  switch (c.where) {
    case Where::kMainPrompt:
      break;
    case Where::kFieldEditor:
      caller.Send("eJohn Smith\r");
      ASSERT_TRUE(WaitBothForText(caller, local, "Birmingham"));
      ASSERT_TRUE(WaitBothQuiet(caller, local));
      // Enter opens the name field; the typed letter is echoed on both sides.
      caller.Send("\rQ");
      ASSERT_TRUE(WaitBothForText(caller, local, "John SmithQ"));
      break;
    case Where::kScreenDisplay: {
      // The caller's side is not read: the first redraw still fits into the
      // line, which then takes nothing more, so the door holds the next
      // redraws and stops in the middle of one, waiting for room.
      caller.Send("x");
      const int first = QueuedUntilStill(caller.Fd(), local);
      ASSERT_GT(first, 0);
      stopped = std::chrono::steady_clock::now();
      for (int redraw = 0; redraw < 2; ++redraw) {
        caller.Send("x");
        ASSERT_EQ(QueuedUntilStill(caller.Fd(), local), first);
      }
      break;
    }
  }
  if (c.where != Where::kScreenDisplay) stopped = std::chrono::steady_clock::now();
  int deadlineMs = 5000;
  switch (c.how) {
    case How::kPeerCloses:
      caller.HangUp();
      break;
    case How::kSighup:
      ASSERT_EQ(kill(local.Pid(), SIGHUP), 0);
      break;
    case How::kStallLimit:
      deadlineMs = kStallDeadlineMs;
      break;
    case How::kSysopAltH:
      local.Send("\x1bh");  // Alt-H as the sysop's terminal sends it
      deadlineMs = kAltHDeadlineMs;
      break;
  }
  EXPECT_EQ(local.WaitExit(deadlineMs), 0);
  if (c.how == How::kStallLimit) {
    // The line took its last byte before the queue stood still for 300 ms.
    const auto waited = std::chrono::steady_clock::now() - stopped;
    EXPECT_GE(waited, std::chrono::milliseconds(kStallSeconds * 1000 - 500)) << "ended before the stall limit";
  }
  const std::string last = LastLocalScreen(local);
  EXPECT_NE(last.find("Carrier Dropped, returning to BBS."), std::string::npos) << last;
  EXPECT_TRUE(bbs.Read("USERS.BBS") == usersBefore);
  const std::string log = bbs.Read("TAMLEX.LOG");
  EXPECT_EQ(static_cast<size_t>(std::count(log.begin(), log.end(), '\n')), c.logLines) << log;
  EXPECT_EQ(log.find("Closes Down"), std::string::npos) << log;
  const std::string closing = std::string(c.closing) + "\r\n";
  EXPECT_TRUE(log.size() >= closing.size() && log.compare(log.size() - closing.size(), closing.size(), closing) == 0)
      << log;
}

const char* const kDropped = " Carrier Dropped, returning to BBS";
const char* const kDroppedBySighup = " Carrier Dropped (SIGHUP), returning to BBS";
const char* const kSysopHungUp = " Sysop Hung Up On Caller";
const CarrierCase kCases[] = {
    {"PromptPeerCloses", Where::kMainPrompt, How::kPeerCloses, false, 2, kDropped},
    {"PromptSighup", Where::kMainPrompt, How::kSighup, true, 2, kDroppedBySighup},
    {"FieldEditorPeerCloses", Where::kFieldEditor, How::kPeerCloses, true, 4, kDropped},
    {"FieldEditorSighup", Where::kFieldEditor, How::kSighup, false, 4, kDroppedBySighup},
    {"ScreenDisplayPeerCloses", Where::kScreenDisplay, How::kPeerCloses, false, 2, kDropped},
    {"ScreenDisplaySighup", Where::kScreenDisplay, How::kSighup, true, 2, kDroppedBySighup},
    {"StalledLineUart", Where::kScreenDisplay, How::kStallLimit, false, 2, kDropped},
    {"StalledLineFossil", Where::kScreenDisplay, How::kStallLimit, true, 2, kDropped},
    {"StalledLineSysopAltHUart", Where::kScreenDisplay, How::kSysopAltH, false, 2, kSysopHungUp},
    {"StalledLineSysopAltHFossil", Where::kScreenDisplay, How::kSysopAltH, true, 2, kSysopHungUp},
    {"PromptSysopAltH", Where::kMainPrompt, How::kSysopAltH, false, 2, kSysopHungUp},
};
INSTANTIATE_TEST_SUITE_P(Drops, CarrierLost, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CarrierCase>& i) { return std::string(i.param.name); });

}  // namespace
