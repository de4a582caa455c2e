/*
 * Gives each test a fresh program state and a clock that moves without sleeping. ResetAll resets
 * the modules before it installs its hooks, so the resets cannot undo them. The joined steps run
 * last and may replace a hook, as the keyboard's does with the idle one.
 */
#include "test_support.h"

#include "base/reset.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"

using namespace tamlex::platform::dos;

namespace {
[[noreturn]] void ThrowHalt(int code) { throw HaltSignal{code}; }
void TestHaltHook(int code) { ThrowHalt(code); }
void NoSleep(int) {}

// Joins are built during static initialisation, in no fixed order across files, so the list is
// created on first use.
std::vector<void (*)()>& SetUpSteps() {
  static std::vector<void (*)()> steps;
  return steps;
}
}  // namespace

TestSetUpJoin::TestSetUpJoin(void (*step)()) { SetUpSteps().push_back(step); }

void ResetAll() {
  tamlex::base::ResetEveryModule();
  ProgramSetHaltHook(TestHaltHook);
  ClockUseTestTime(true);
  IdleSetHook(NoSleep);
  for (void (*step)() : SetUpSteps()) step();
}

std::vector<int>& TimedPollSleeps() {
  static std::vector<int> sleeps;
  return sleeps;
}

int TimedPoll(pollfd*, nfds_t, int timeoutMs) {
  std::vector<int>& sleeps = TimedPollSleeps();
  sleeps.push_back(timeoutMs);
  if (timeoutMs < 0) throw SleepsUntilInput{};
  // Eight sleeps pass; the ninth is recorded but throws before the clock moves.
  if (sleeps.size() > 8) throw KeepsPolling{};
  tamlex::platform::dos::ClockAdvance(static_cast<uint64_t>(timeoutMs));
  return 0;
}
