// The idle wait's deadlines: a source's deadline wakes the wait once, when it
// is due; a deadline the source leaves in place once it has passed neither
// keeps a real wait polling without sleeping nor keeps a wait in test time from
// asking the keyboard script whether anything can still come.
#include <poll.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "support/test_support.h"

using namespace tamlex::platform::dos;

namespace {

// A source with a deadline and nothing else: its step never does anything
// about the deadline, as a source with a fault would.
struct StuckSource {
  const char* name;
  // The deadline as an offset from the time the wait starts; kFollowsClock: it
  // is always the time of asking.
  int64_t offsetMs;
  std::vector<int> sleeps;  // the poll() time-outs the wait must make
};
constexpr int64_t kFollowsClock = INT64_MIN;

uint64_t gDeadline = 0;
bool gFollowsClock = false;
uint64_t StuckDeadline(void*) { return gFollowsClock ? ClockMs() : gDeadline; }

bool NeverDone(void*) { return false; }

// Stands for the keyboard script that has nothing left.
void ScriptExhausted() { throw KeysExhausted{}; }

class IdleDeadline : public ::testing::TestWithParam<StuckSource> {
 protected:
  void SetUp() override {
    ResetAll();
    IdleSetExhaustedCheck(ScriptExhausted);
    ClockAdvance(1000);
    const StuckSource& c = GetParam();
    gFollowsClock = c.offsetMs == kFollowsClock;
    gDeadline = gFollowsClock ? 0 : static_cast<uint64_t>(static_cast<int64_t>(ClockMs()) + c.offsetMs);
    TimedPollSleeps().clear();
    IdleSource source;
    source.deadline = StuckDeadline;
    handle_ = IdleAddSource(source);
  }
  void TearDown() override {
    IdleRemoveSource(handle_);
    IdleSetExhaustedCheck(nullptr);
    IdleReset();
  }
  int handle_ = 0;
};

void PrintTo(const StuckSource& c, std::ostream* os) { *os << c.name; }

TEST_P(IdleDeadline, ARealWaitSleepsOnceForItThenUntilInput) {
  IdleSetPoller(TimedPoll);
  EXPECT_THROW(IdleWaitUntil(NeverDone, nullptr, kIdleForever), SleepsUntilInput);
  EXPECT_EQ(TimedPollSleeps(), GetParam().sleeps);
}

TEST_P(IdleDeadline, AWaitInTestTimeEndsWhenNoKeyCanCome) {
  // The caller of a wait for a condition tries again while it does not hold.
  for (int wait = 0; wait < 8; ++wait) {
    try {
      EXPECT_FALSE(IdleWaitUntil(NeverDone, nullptr, kIdleForever));
    } catch (const KeysExhausted&) {
      SUCCEED();
      return;
    }
  }
  ADD_FAILURE() << "the wait never asked the keyboard script";
}

const StuckSource kCases[] = {
    {"DueLater", 250, {250, kIdleForever}},
    {"AlreadyPast", -250, {kIdleForever}},
    {"AlwaysNow", kFollowsClock, {kIdleForever}},
};
INSTANTIATE_TEST_SUITE_P(Deadlines, IdleDeadline, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
