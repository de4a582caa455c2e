#include "test_support.h"

#include "platform/idle.h"
#include "platform/intcall.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/screen.h"

namespace {
[[noreturn]] void ThrowHalt(int code) { throw HaltSignal{code}; }
void TestHaltHook(int code) { ThrowHalt(code); }
void Exhausted() { throw KeysExhausted{}; }
void NoSleep(int) { KeyboardCheckExhausted(); }
}  // namespace

void TestPlatformSetUp() {
  ProgramReset();
  ProgramSetHaltHook(TestHaltHook);
  ClockUseTestTime(true);
  EnvClearOverrides();
  KeyboardReset();
  KeyboardScript("");
  KeyboardSetExhaustedHook(Exhausted);
  IdleReset();
  IdleSetHook(NoSleep);
  IntResetHandlers();
  DosMemoryReset();
  ScreenReset();
}
