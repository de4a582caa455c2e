// The idle wait: the one place where the program sleeps. Everything that can
// wake it registers as a source (the sysop's terminal, the caller's line under
// either driver); the hangup self-pipe is always watched. A wait sleeps in one
// poll() until a source reports something that can change what the program
// does next, or until a deadline someone set; nothing wakes it on a timer.
// Before it sleeps (and before every pause) each source sends what it holds:
// the caller's output and the sysop's screen go out when the program stops to
// wait, not byte by byte.
#pragma once
#include <poll.h>

#include <cstdint>

namespace tamlex::platform::dos {

constexpr int kIdleForever = -1;
constexpr uint64_t kIdleNoDeadline = UINT64_MAX;

// One thing the wait watches. Every function may be null.
struct IdleSource {
  void* user = nullptr;
  // The descriptor to watch and the events wanted now (hang-ups and errors are
  // always reported); a descriptor of -1 leaves the source out of this wait.
  int (*watch)(void* user, short& events) = nullptr;
  // poll() reported revents on the descriptor; true when that can end a wait
  // for input (a key, a byte from the caller, a lost line).
  bool (*ready)(void* user, short revents) = nullptr;
  // At the start of every round of a wait: takes in what has already arrived
  // without a system call; true when input is there to be taken.
  bool (*step)(void* user) = nullptr;
  // Sends what is held for sending; runs before the program sleeps or pauses.
  void (*flush)(void* user) = nullptr;
  // The ClockMs by which the source must be looked at again although nothing
  // arrived (a line's stall limit); kIdleNoDeadline for none. The next round's
  // step is that look: a deadline no later than the time a round's steps
  // began is taken as served and does not wake the wait again.
  uint64_t (*deadline)(void* user) = nullptr;
  // Sources with a lower order are flushed first (the caller's line before the
  // sysop's screen, so that the caller's answer is not held up by a redraw).
  int flushOrder = 0;
};
// Adds a source; the handle removes it again. A source stays registered until
// its owner removes it (a reset of the wait keeps it).
int IdleAddSource(const IdleSource& source);
void IdleRemoveSource(int handle);

// Takes in what the sources have already got, without waiting: code that waits
// in a way of its own calls it so that the sysop's keys, and a hot key among
// them, are seen meanwhile.
void IdleLookAtKeys();

// Waits for input (a key, a caller's byte or hang-up, the hangup signal) for at
// most maxMs milliseconds (kIdleForever: until it comes). Returns at once when
// input is already there or a hangup was requested.
void IdleWait(int maxMs);
// The program's time slice: an idle wait for as long as the current slice
// limit allows. Outside a wait that set a limit a slice does not sleep at all.
void IdleTimeSlice();
// Sets how long the time slices given back meanwhile may sleep: until an
// absolute time of ClockMs (kIdleNoDeadline: until input comes). The previous
// limit comes back when the scope ends.
struct IdleSliceScope {
  explicit IdleSliceScope(uint64_t untilMs);
  ~IdleSliceScope();
  IdleSliceScope(const IdleSliceScope&) = delete;
  IdleSliceScope& operator=(const IdleSliceScope&) = delete;
  uint64_t saved;
};
// Waits until done(user) is true or maxMs pass (kIdleForever: no limit); the
// sources are served meanwhile, so a line's bytes keep moving. True when done.
// The emulated PC waits for its interrupts with it.
bool IdleWaitUntil(bool (*done)(void* user), void* user, int maxMs);
// A pause of ms milliseconds: what is held for sending goes out first, and the
// sources are served while it lasts (input stays for the program to take).
void IdlePause(unsigned ms);
// Sends what every source holds for sending.
void IdleFlush();
// True once output held since ClockMs `sinceMs` is to go out although the
// program goes on writing: it is then at most 5 ms old. Cheap enough to ask
// for every byte.
bool IdleOutputDue(uint64_t sinceMs);

// Tests replace the whole wait (nothing sleeps in a test), or only the poll()
// call under it, to see every sleep the wait would make.
using IdleHook = void (*)(int maxMs);
void IdleSetHook(IdleHook hook);
using IdlePoller = int (*)(pollfd* fds, nfds_t count, int timeoutMs);
void IdleSetPoller(IdlePoller poller);
// The keyboard script's check that a test waits for keys that never come: a
// wait in test time calls it instead of sleeping.
void IdleSetExhaustedCheck(void (*check)());
// No hook, no poller, no slice limit; the sources and the check stay.
void IdleReset();

}  // namespace tamlex::platform::dos
