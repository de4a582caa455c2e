#include "test_support.h"

#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/local/keyboard.h"
#include "platform/local/screen.h"
#include "platform/pc/intcall.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::platform::pc;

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
