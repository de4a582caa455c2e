// The multitasker the door runs under, how it is told that the door is idle,
// and the start-up line that names it and the serial driver.
#include <cstdint>

#include "door/console/console.h"
#include "door/dropfile/session.h"
#include "door/startup/startup.h"
#include "platform/local/screen.h"
#include "platform/pc/intcall.h"
#include "door/startup/startup_state.h"

using namespace tamlex::platform::local;
using namespace tamlex::platform::pc;
using namespace tamlex::dropfile;
using namespace tamlex::console;

namespace tamlex::startup {

uint8_t MultitaskerKind() { return Startup().multitaskerKind; }

namespace {

constexpr uint8_t kIntDos = 0x21, kIntIdle = 0x28, kIntMultiplex = 0x2F, kIntSystem = 0x15;
constexpr uint16_t kDesqviewPause = 0x1000;

struct TaskerLine {
  uint8_t kind;
  const char* line;
};
constexpr TaskerLine kTaskerLines[] = {
    {kTaskerNone, "No Multiplexer Detected"},
    {kTaskerDesqview, "DESQview Detected"},
    {kTaskerWindows, "Windows 3.xx Detected"},
    {kTaskerOs2, "OS/2 Detected"},
    {kTaskerWindowsNt, "Win/NT Detected"},
    {kTaskerDosNetwork, "Dos 5.0 with Network Detected"},
    {kTaskerDos5, "Dos 5.0+ Detected"},
};

// One software interrupt with AX set and everything else zero.
Registers CallAx(uint8_t vector, uint16_t ax) {
  Registers r;
  r.ax = ax;
  IntCall(vector, r);
  return r;
}

// Windows' release of the rest of the time slice.
void ReleaseWindowsSlice() { CallAx(kIntMultiplex, 0x1680); }

// The DOS idle interrupt.
void DosIdle() { CallAx(kIntIdle, 0); }

}  // namespace

// The start-up line for a multitasker kind; unknown kinds read as none.
const char* MultitaskerLine(uint8_t kind) {
  for (const TaskerLine& t : kTaskerLines) {
    if (t.kind == kind) return t.line;
  }
  return kTaskerLines[0].line;
}

// Classifies the environment: DESQview, Windows 3.x enhanced mode, OS/2,
// Windows NT, DOS 5 or later, or nothing known.
void DetectMultitasker() {
  const uint8_t major = CallAx(kIntDos, 0x3000).al();
  const bool os2 = major == 10 || major == 20;
  bool desqview = false;
  if (!os2) {
    Registers r;
    r.ax = 0x2B01;
    r.cx = 0x4445;  // "DE"
    r.dx = 0x5351;  // "SQ"
    IntCall(kIntDos, r);
    desqview = r.al() != 0xFF;
  }
  bool windows = false;
  if (!os2 && !desqview) {
    const uint8_t al = CallAx(kIntMultiplex, 0x1600).al();
    windows = al != 0x00 && al != 0x01 && al != 0x80 && al != 0xFF;
  }
  bool windowsNt = false;
  uint8_t trueMajor = 0;
  if (!os2 && !desqview && !windows && major >= 5 && major <= 9) {
    const Registers r = CallAx(kIntDos, 0x3306);
    windowsNt = r.bx == 0x3205;
    trueMajor = r.bl();
  }
  if (desqview) {
    StartupMutable().multitaskerKind = kTaskerDesqview;
  } else if (windows) {
    StartupMutable().multitaskerKind = kTaskerWindows;
  } else if (os2) {
    StartupMutable().multitaskerKind = kTaskerOs2;
  } else if (windowsNt) {
    StartupMutable().multitaskerKind = kTaskerWindowsNt;
  } else if (trueMajor >= 5) {
    StartupMutable().multitaskerKind = kTaskerDosNetwork;
  } else {
    StartupMutable().multitaskerKind = kTaskerNone;
  }
}

// Gives the rest of the time slice back in the way the multitasker expects.
// The platform's idle handlers (28h, 2Fh AX=1680h) sleep in the kernel until
// input arrives or a short time passes, so a waiting door uses next to no CPU.
void GiveTimeSlice() {
  switch (MultitaskerKind()) {
    case kTaskerDesqview: DesqviewApiCall(kDesqviewPause); break;
    case kTaskerWindows:
    case kTaskerWindowsNt:
    case kTaskerDosNetwork: ReleaseWindowsSlice(); break;
    case kTaskerOs2:
      ReleaseWindowsSlice();
      DosIdle();
      break;
    default: DosIdle(); break;
  }
}

// A DESQview API call: onto DESQview's stack, the function, back again.
void DesqviewApiCall(uint16_t function) {
  CallAx(kIntSystem, 0x101A);
  CallAx(kIntSystem, function);
  CallAx(kIntSystem, 0x1025);
}

// Names the environment (and the FOSSIL driver in use) on the local screen.
void ShowEnvironment(const std::string& identification) {
  ConsoleSetColours(2, 0);
  ScreenWriteLine(MultitaskerLine(MultitaskerKind()));
  if (Session().useFossil) {
    ConsoleSetForeground(10);
    ScreenWriteLine(identification);
  }
  ConsoleSetColours(7, 0);
  GiveTimeSlice();
}

}  // namespace tamlex::startup
