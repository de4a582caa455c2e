// The RIP query: the caller's terminal is asked ESC [! and a RIP terminal
// answers with a text that begins "RIP".
#include <string>

#include "door/console/console.h"
#include "door/console/watch.h"
#include "door/dropfile/session.h"
#include "door/startup/startup.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/local/screen.h"
#include "serial/port.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::serial;
using namespace tamlex::dropfile;
using namespace tamlex::console;

namespace tamlex::startup {

// Sends the query and collects the answer for at most kRipMaxPasses passes of
// kRipPassMs each; true when the answer began with "RIP".
bool DetectRip() {
  if (Session().localMode) return false;
  RemoteSend("\x1b[0;30m\r\n");
  ScreenWriteLine("");
  ScreenWriteLine("Checking for RIP");
  RemoteSend("\x1b[!");
  DelayMs(kRipSettleMs);
  std::string answer;
  int passes = 0;
  do {
    ++passes;
    if (!PortCarrier()) CarrierLost();
    if (PortCharWaiting()) {
      answer += static_cast<char>(PortReceiveChar());
    } else if (passes % kRipSlicePasses == 0) {
      const IdleSliceScope slice(ClockMs() + kRipPassMs);  // no longer than a pass
      GiveTimeSlice();
    }
    DelayMs(kRipPassMs);
  } while (answer.size() < kRipAnswerLength && passes < kRipMaxPasses);
  const bool rip = answer.compare(0, 3, "RIP") == 0;
  if (rip) {
    ScreenWriteLine("Rip Detected");
    if (PortCharWaiting()) PortReceiveChar();
  }
  ConsoleWriteLine("");
  return rip;
}

}  // namespace tamlex::startup
