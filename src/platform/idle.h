// Idle waiting: sleeps in the kernel until the keyboard or a watched channel has
// input, or the time runs out. This is how the door gives time back while it
// waits for a key: next to no CPU, and a key is still seen at once.
#pragma once

// Watched file descriptors (a caller's line registers its own).
void IdleWatchFd(int fd);
void IdleUnwatchFd(int fd);
// Waits at most maxMs milliseconds for input on the keyboard or a watched fd.
void IdleWait(int maxMs);
// Tests replace the wait (nothing sleeps in a test).
using IdleHook = void (*)(int maxMs);
void IdleSetHook(IdleHook hook);
void IdleReset();
