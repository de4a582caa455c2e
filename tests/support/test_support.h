// Helpers every test uses: observing a program halt in-process, a keyboard
// script that fails the test when it runs out, and time that never sleeps.
#pragma once
#include <poll.h>

#include <string>
#include <vector>

// Thrown by the test halt hook in place of the process exit.
struct HaltSignal {
  int code;
};
// Thrown when a scripted keyboard runs out while the program waits for a key.
struct KeysExhausted {};

// Stands in for poll() under the real idle wait, on the test clock: each sleep
// is recorded in TimedPollSleeps() and moves the clock on by its time-out, and
// nothing ever arrives. A sleep until input throws SleepsUntilInput, which ends
// the test's wait; a wait that keeps polling is stopped after a few rounds with
// KeepsPolling. Install it with IdleSetPoller and clear the sleeps first.
struct SleepsUntilInput {};
struct KeepsPolling {};
std::vector<int>& TimedPollSleeps();
int TimedPoll(pollfd* fds, nfds_t count, int timeoutMs);

// Every module linked into the test program back to its program-start state
// (the module reset registry, highest layer first), then the halt hook, test
// time and an idle wait that returns at once; with the keyboard's test support
// linked, an empty keyboard script whose end fails the test. Call at the start
// of each test (fixtures do it in SetUp).
void ResetAll();
inline void TestPlatformSetUp() { ResetAll(); }

// A part of the test support that works with a module above DOS joins the
// set-up with one of these; ResetAll runs the steps after the resets. Such a
// part is an object library, so it is in every program that links it.
struct TestSetUpJoin {
  explicit TestSetUpJoin(void (*step)());
};

// Runs fn and returns the exit code it halted with, or -1 when it returned.
template <typename Fn>
int RunUntilHalt(Fn&& fn) {
  try {
    fn();
  } catch (const HaltSignal& h) {
    return h.code;
  }
  return -1;
}
