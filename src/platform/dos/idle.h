// Idle waiting: sleeps in the kernel until the keyboard or a watched channel has
// input, or the time runs out. This is how the door gives time back while it
// waits for a key: next to no CPU, and a key is still seen at once.
#pragma once

namespace tamlex::platform::dos {

// The keyboard the wait also watches, registered by whoever supplies keys:
// `keyReady` says a key can be read at once (and brings the screen up to date),
// `checkExhausted` lets a scripted keyboard end a test that waits for keys that
// never come, `inputFd` is the descriptor keys arrive on (-1: none). Any may be
// null.
struct IdleKeySource {
  bool (*keyReady)() = nullptr;
  void (*checkExhausted)() = nullptr;
  int (*inputFd)() = nullptr;
};
void IdleSetKeySource(const IdleKeySource& source);

// Takes in what the keyboard has, without waiting: a wait for something else
// (a line that does not take output) calls it so that the sysop's keys, and a
// hot key among them, are seen meanwhile.
void IdleLookAtKeys();

// Watched file descriptors (a caller's line registers its own).
void IdleWatchFd(int fd);
void IdleUnwatchFd(int fd);
// Waits at most maxMs milliseconds for input on the keyboard or a watched fd.
void IdleWait(int maxMs);
// Tests replace the wait (nothing sleeps in a test).
using IdleHook = void (*)(int maxMs);
void IdleSetHook(IdleHook hook);
void IdleReset();  // no hook and nothing watched; the key source stays

}  // namespace tamlex::platform::dos
