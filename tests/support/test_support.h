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

// Installs the halt hook, the exhausted hook, test time and an idle wait that
// returns at once. Call at the start of each test (fixtures do it in SetUp).
void TestPlatformSetUp();

// Every module back to its program-start state, lowest layer first: the test
// platform as TestPlatformSetUp leaves it, then the emulated PC, the caller's
// lines, the port driver, the session, the console, start-up, the user file,
// the field editors, the editor and the shell. Fixtures call it in SetUp.
void ResetAll();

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
