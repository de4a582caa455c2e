// The idle wait: the program gives its time back by sleeping in poll() on the
// keyboard, every watched line and the hangup self-pipe.
#include "platform/dos/idle.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/dos/program.h"

namespace tamlex::platform::dos {

namespace {

struct IdleState {
  std::vector<int> watched;
  IdleHook hook = nullptr;
};

IdleState gIdle;
// The keyboard is a binding of the program, not wait state: a reset keeps it.
IdleKeySource gKeys;

// Empties the hangup pipe; the flag itself stays set.
void DrainHangupPipe(int fd) {
  char buf[64];
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace

// Adds fd to the descriptors the wait watches.
void IdleWatchFd(int fd) {
  if (fd < 0) return;
  if (std::find(gIdle.watched.begin(), gIdle.watched.end(), fd) == gIdle.watched.end()) {
    gIdle.watched.push_back(fd);
  }
}

// Stops watching fd.
void IdleUnwatchFd(int fd) {
  gIdle.watched.erase(std::remove(gIdle.watched.begin(), gIdle.watched.end(), fd),
                      gIdle.watched.end());
}

// Waits up to maxMs for input; returns at once when a key is already there or
// a hangup was requested. In test time without a hook the clock just moves on.
void IdleWait(int maxMs) {
  if (gIdle.hook != nullptr) {
    gIdle.hook(maxMs);
    return;
  }
  if (gKeys.keyReady != nullptr && gKeys.keyReady()) return;  // also flushes the screen
  if (ProgramHangupRequested()) return;
  if (ClockTestTime()) {
    if (gKeys.checkExhausted != nullptr) gKeys.checkExhausted();
    DelayMs(static_cast<unsigned>(std::max(maxMs, 0)));
    return;
  }
  std::vector<pollfd> fds;
  int keyFd = gKeys.inputFd != nullptr ? gKeys.inputFd() : -1;
  if (keyFd >= 0) fds.push_back(pollfd{keyFd, POLLIN, 0});
  for (int fd : gIdle.watched) fds.push_back(pollfd{fd, POLLIN, 0});
  int hangupFd = ProgramHangupFd();
  if (hangupFd >= 0) fds.push_back(pollfd{hangupFd, POLLIN, 0});
  int r = poll(fds.data(), fds.size(), std::max(maxMs, 0));
  if (r > 0 && hangupFd >= 0 && (fds.back().revents & POLLIN) != 0) DrainHangupPipe(hangupFd);
  // The sysop's terminal went away: that ends the session like a hang-up,
  // instead of waking this wait forever.
  if (r > 0 && keyFd >= 0 && (fds.front().revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    ProgramRequestHangup();
  }
}

// Lets the keyboard take in its keys now (it also brings the screen up to date).
void IdleLookAtKeys() {
  if (gKeys.keyReady != nullptr) gKeys.keyReady();
}

// Registers the keyboard the wait watches.
void IdleSetKeySource(const IdleKeySource& source) { gKeys = source; }

// Replaces the wait (tests).
void IdleSetHook(IdleHook hook) { gIdle.hook = hook; }

// No hook and nothing watched.
void IdleReset() { gIdle = IdleState{}; }

}  // namespace tamlex::platform::dos
