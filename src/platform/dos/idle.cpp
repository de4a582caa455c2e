// The idle wait: one poll() on the registered sources and the hangup
// self-pipe, with the sources' output sent first. A wait ends on input, on a
// deadline its caller gave, or (a machine wait) when its condition holds;
// nothing in here wakes on a timer of its own.
#include "platform/dos/idle.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include "base/reset.h"
#include "platform/dos/program.h"

namespace tamlex::platform::dos {

namespace {

struct SourceEntry {
  int handle;
  IdleSource source;
};

struct IdleState {
  IdleHook hook = nullptr;
  IdlePoller poller = nullptr;
  uint64_t sliceUntil = 0;  // ClockMs a time slice may sleep to; 0: not at all
};

// The wait's settings, reset by IdleReset.
IdleState gIdle;

// The sources belong to their owners, who add and remove them; a reset of the
// wait leaves them alone, as it leaves the keyboard script's check.
struct SourceList {
  std::vector<SourceEntry> entries;
  int nextHandle = 1;
  void (*exhausted)() = nullptr;
};
SourceList gList;

enum class Mode { kInput, kUntil, kPause };

// Empties the hangup pipe; the flag itself stays set.
void DrainHangupPipe(int fd) {
  char buf[64];
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

// The handles as they are now: a callback may add or remove sources.
std::vector<int> Handles() {
  std::vector<int> handles;
  for (const SourceEntry& e : gList.entries) handles.push_back(e.handle);
  return handles;
}

// The source of a handle, or nullptr once it was removed.
const IdleSource* Find(int handle) {
  for (const SourceEntry& e : gList.entries) {
    if (e.handle == handle) return &e.source;
  }
  return nullptr;
}

// Every source's step; true when one has input for the program.
bool StepAll() {
  bool input = false;
  for (int h : Handles()) {
    const IdleSource* s = Find(h);
    if (s != nullptr && s->step != nullptr && s->step(s->user)) input = true;
  }
  return input;
}

// A signal ended poll(): the sources hear of it as an event without bits (the
// terminal's keys then report a resize).
void TellSignal() {
  for (int h : Handles()) {
    const IdleSource* s = Find(h);
    if (s != nullptr && s->ready != nullptr) s->ready(s->user, 0);
  }
}

int Poll(pollfd* fds, nfds_t count, int timeoutMs) {
  if (gIdle.poller != nullptr) return gIdle.poller(fds, count, timeoutMs);
  return poll(fds, count, timeoutMs);
}

// One poll() over the hangup pipe and the sources, and what it found handed
// out. Returns 1 when something reported input, 0 when nothing did, -1 on a
// time-out.
int PollRound(Mode mode, int timeoutMs) {
  std::vector<pollfd> fds;
  std::vector<int> owners;  // 0 for the hangup pipe
  const int hangupFd = ProgramHangupFd();
  if (hangupFd >= 0) {
    fds.push_back(pollfd{hangupFd, POLLIN, 0});
    owners.push_back(0);
  }
  for (const SourceEntry& e : gList.entries) {
    if (e.source.watch == nullptr) continue;
    short events = 0;
    const int fd = e.source.watch(e.source.user, events);
    if (fd < 0) continue;
    fds.push_back(pollfd{fd, events, 0});
    owners.push_back(e.handle);
  }
  const int r = Poll(fds.data(), fds.size(), timeoutMs);
  if (r < 0) {
    if (errno != EINTR) return -1;
    TellSignal();
    return mode == Mode::kInput ? 1 : 0;
  }
  if (r == 0) return -1;
  bool input = false;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    if (owners[i] == 0) {
      DrainHangupPipe(hangupFd);
      input = input || mode == Mode::kInput;
      continue;
    }
    const IdleSource* s = Find(owners[i]);
    if (s != nullptr && s->ready != nullptr && s->ready(s->user, fds[i].revents)) input = true;
  }
  return input ? 1 : 0;
}

// The earliest deadline a source set that is later than steppedAt, the time
// the round's steps began; kIdleNoDeadline for none. A deadline no later than
// that has had its look (the steps ran once it was due): whatever the source
// still reports for it, the wait does not wake for it again, so a source that
// leaves a passed deadline in place cannot make the wait poll without sleeping.
uint64_t SourceDeadline(uint64_t steppedAt) {
  uint64_t earliest = kIdleNoDeadline;
  for (const SourceEntry& e : gList.entries) {
    if (e.source.deadline == nullptr) continue;
    const uint64_t due = e.source.deadline(e.source.user);
    if (due > steppedAt) earliest = std::min(earliest, due);
  }
  return earliest;
}

// Milliseconds left to a deadline, as a poll() time-out.
int Remaining(uint64_t deadline) {
  const uint64_t now = ClockMs();
  if (now >= deadline) return 0;
  return static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX));
}

// A wait on test time: the sources are looked at without sleeping, then the
// test clock moves on by the time the wait may last.
bool TestTimeWait(Mode mode, bool (*done)(void*), void* user, int maxMs) {
  const uint64_t steppedAt = ClockMs();
  for (int round = 0; round < 2; ++round) {
    const bool input = StepAll();
    if (mode == Mode::kUntil && done(user)) return true;
    if (mode == Mode::kInput && (input || ProgramHangupRequested())) {
      IdleFlush();
      return true;
    }
    IdleFlush();
    if (mode == Mode::kUntil && done(user)) return true;
    if (PollRound(mode, 0) > 0 && mode == Mode::kInput) return true;
  }
  // The test clock moves on by the wait's time, or to the first time a source
  // set, whichever comes first. A wait for input, and a wait that nothing could
  // ever end, asks the keyboard script whether the test is waiting for keys
  // that never come.
  uint64_t until = maxMs >= 0 ? ClockMs() + static_cast<uint64_t>(maxMs) : kIdleNoDeadline;
  until = std::min(until, SourceDeadline(steppedAt));
  if ((mode == Mode::kInput || until == kIdleNoDeadline) && gList.exhausted != nullptr) gList.exhausted();
  if (until != kIdleNoDeadline && until > ClockMs()) ClockAdvance(until - ClockMs());
  return mode == Mode::kUntil && done(user);
}

// The wait itself: rounds of step, flush and one poll() until the mode's end.
bool Wait(Mode mode, bool (*done)(void*), void* user, int maxMs) {
  if (ClockTestTime() && gIdle.poller == nullptr) return TestTimeWait(mode, done, user, maxMs);
  const bool timed = maxMs >= 0;
  const uint64_t deadline = timed ? ClockMs() + static_cast<uint64_t>(maxMs) : 0;
  for (;;) {
    const uint64_t steppedAt = ClockMs();
    const bool input = StepAll();
    if (mode == Mode::kUntil && done(user)) return true;
    if (mode == Mode::kInput && (input || ProgramHangupRequested())) {
      // What else has arrived is taken in too (a hot key behind unread keys),
      // and what waits to be shown goes out: the program gives its time back
      // here even when it need not sleep.
      PollRound(mode, 0);
      IdleFlush();
      return true;
    }
    IdleFlush();
    if (mode == Mode::kUntil && done(user)) return true;
    const int timeout = timed ? Remaining(deadline) : kIdleForever;
    if (timed && timeout == 0) return mode == Mode::kUntil && done(user);
    // A source that must be looked at by a time of its own wakes the wait
    // then, and the next round's step looks at it.
    const uint64_t sourceDeadline = SourceDeadline(steppedAt);
    int pollTimeout = timeout;
    if (sourceDeadline != kIdleNoDeadline) {
      const int left = Remaining(sourceDeadline);
      if (pollTimeout < 0 || left < pollTimeout) pollTimeout = left;
    }
    const int r = PollRound(mode, pollTimeout);
    if (r > 0 && mode == Mode::kInput) return true;
    if (r < 0 && timed && Remaining(deadline) == 0) return mode == Mode::kUntil && done(user);
  }
}

bool NeverDone(void*) { return false; }

}  // namespace

// Adds a source to the wait.
int IdleAddSource(const IdleSource& source) {
  const int handle = gList.nextHandle++;
  gList.entries.push_back(SourceEntry{handle, source});
  return handle;
}

// Removes a source; an unknown handle changes nothing.
void IdleRemoveSource(int handle) {
  gList.entries.erase(std::remove_if(gList.entries.begin(), gList.entries.end(),
                                     [handle](const SourceEntry& e) { return e.handle == handle; }),
                      gList.entries.end());
}

// Lets the sources take in what has arrived, without waiting.
void IdleLookAtKeys() {
  if (!ClockTestTime() || gIdle.poller != nullptr) PollRound(Mode::kInput, 0);
  StepAll();
}

// Sends what the sources hold, the lowest flush order first.
void IdleFlush() {
  std::vector<SourceEntry> byOrder = gList.entries;
  std::stable_sort(byOrder.begin(), byOrder.end(), [](const SourceEntry& a, const SourceEntry& b) {
    return a.source.flushOrder < b.source.flushOrder;
  });
  for (const SourceEntry& e : byOrder) {
    const IdleSource* s = Find(e.handle);
    if (s != nullptr && s->flush != nullptr) s->flush(s->user);
  }
}

// Held output goes out within kBatchMs: the lagging clock has passed
// `sinceMs` by kBatchMs less its lag (ClockMs counts whole milliseconds, so
// one more is kept in hand).
bool IdleOutputDue(uint64_t sinceMs) {
  constexpr uint64_t kBatchMs = 5;
  const uint64_t tick = ClockTickMs();
  return ClockMsBehind() + tick + 1 >= sinceMs + kBatchMs;
}

// Waits for input or until maxMs pass.
void IdleWait(int maxMs) {
  if (gIdle.hook != nullptr) {
    gIdle.hook(maxMs);
    return;
  }
  Wait(Mode::kInput, nullptr, nullptr, maxMs);
}

// A time slice: sleeps for input no longer than the slice limit allows.
void IdleTimeSlice() {
  if (gIdle.sliceUntil == kIdleNoDeadline) {
    IdleWait(kIdleForever);
    return;
  }
  const uint64_t now = ClockMs();
  IdleWait(gIdle.sliceUntil > now ? static_cast<int>(std::min<uint64_t>(gIdle.sliceUntil - now, INT_MAX)) : 0);
}

IdleSliceScope::IdleSliceScope(uint64_t untilMs) : saved(gIdle.sliceUntil) { gIdle.sliceUntil = untilMs; }

IdleSliceScope::~IdleSliceScope() { gIdle.sliceUntil = saved; }

// Waits for a condition, serving the sources meanwhile.
bool IdleWaitUntil(bool (*done)(void* user), void* user, int maxMs) {
  return Wait(Mode::kUntil, done, user, maxMs);
}

// A pause: output first, the sources served while it lasts.
void IdlePause(unsigned ms) {
  IdleFlush();
  Wait(Mode::kPause, NeverDone, nullptr, static_cast<int>(std::min<unsigned>(ms, INT_MAX)));
}

// Replaces the wait (tests).
void IdleSetHook(IdleHook hook) { gIdle.hook = hook; }

// Replaces the poll() call under the wait (tests).
void IdleSetPoller(IdlePoller poller) { gIdle.poller = poller; }

// The keyboard script's exhausted check.
void IdleSetExhaustedCheck(void (*check)()) { gList.exhausted = check; }

// No hook, no poller, no slice limit.
void IdleReset() { gIdle = IdleState{}; }

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kDos, 1, IdleReset};
}  // namespace

}  // namespace tamlex::platform::dos
