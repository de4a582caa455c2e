#include "test_support.h"

#include "app/app.h"
#include "door/console/ansi.h"
#include "door/console/console.h"
#include "door/console/watch.h"
#include "door/dropfile/session.h"
#include "door/startup/startup.h"
#include "editor/editor.h"
#include "fields/postcode.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/local/keyboard.h"
#include "platform/local/screen.h"
#include "platform/line/channel.h"
#include "platform/pc/fossil_driver.h"
#include "platform/pc/intcall.h"
#include "platform/pc/pc.h"
#include "serial/port.h"
#include "serial/uart_driver.h"
#include "userfile/userfile.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::platform::line;
using namespace tamlex::platform::pc;
using namespace tamlex::serial;
using namespace tamlex::dropfile;
using namespace tamlex::console;
using namespace tamlex::startup;
using namespace tamlex::userfile;
using namespace tamlex::fields;
using namespace tamlex::editor;
using namespace tamlex::app;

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

void ResetAll() {
  TestPlatformSetUp();
  PcReset();
  FossilDriverReset();
  ChannelReset();
  UartCloseAll();
  PortDefaults();
  SessionReset();
  ConsoleReset();
  AnsiStateReset();
  WatchReset();
  StartupReset();
  UserFileReset();
  PostcodeReset();
  EditorReset();
  AppReset();
}

std::vector<int>& TimedPollSleeps() {
  static std::vector<int> sleeps;
  return sleeps;
}

int TimedPoll(pollfd*, nfds_t, int timeoutMs) {
  std::vector<int>& sleeps = TimedPollSleeps();
  sleeps.push_back(timeoutMs);
  if (timeoutMs < 0) throw SleepsUntilInput{};
  if (sleeps.size() > 8) throw KeepsPolling{};
  tamlex::platform::dos::ClockAdvance(static_cast<uint64_t>(timeoutMs));
  return 0;
}
