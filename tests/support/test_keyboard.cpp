// The keyboard's part of the test set-up: an empty script whose end fails the
// test, checked also where the idle wait would sleep.
#include "platform/dos/idle.h"
#include "platform/local/keyboard.h"
#include "test_support.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;

namespace {
void Exhausted() { throw KeysExhausted{}; }
void NoSleep(int) { KeyboardCheckExhausted(); }

void KeyboardSetUp() {
  KeyboardScript("");
  KeyboardSetExhaustedHook(Exhausted);
  IdleSetHook(NoSleep);
}

const TestSetUpJoin kJoin{KeyboardSetUp};
}  // namespace
