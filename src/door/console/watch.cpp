// How a door session ends: the message for a lost carrier, and the end-of-program
// handler that releases the line and gives the local screen back with its text
// mode and an underline cursor.
#include "door/console/watch.h"

#include <csignal>
#include <string>

#include "base/reset.h"
#include "door/console/console.h"
#include "door/dropfile/session.h"
#include "platform/dos/program.h"
#include "platform/local/keyboard.h"
#include "platform/local/screen.h"
#include "platform/pc/intcall.h"
#include "serial/port.h"
#include "door/console/console_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::platform::pc;
using namespace tamlex::serial;
using namespace tamlex::dropfile;

namespace tamlex::console {

namespace {

}  // namespace

uint8_t VideoAdapter() { return Console().videoAdapter; }

namespace {

}  // namespace

uint16_t StartVideoMode() { return Console().startVideoMode; }
void SetStartVideoMode(uint16_t mode) { ConsoleMutable().startVideoMode = mode; }


namespace {

struct WatchState {
  ExitProc previousExit = nullptr;
  bool sysopHungUp = false;
  HangupNotice hangupNotice = nullptr;
  HangupNotice carrierNotice = nullptr;
};

WatchState gWatch;

// Finds the adapter through the BIOS: the EGA information call first, then the
// equipment word.
uint8_t DetectVideoAdapter() {
  Registers r;
  r.ax = 0x1200;
  r.bx = 0x0010;
  IntCall(0x10, r);
  if (r.bl() != 0x10) {
    Registers again;
    again.ax = 0x1200;
    again.bx = 0x0010;
    IntCall(0x10, again);
    return again.bh() != 0 ? kAdapterEgaMono : kAdapterEgaColour;
  }
  Registers eq;
  IntCall(0x11, eq);
  return (eq.ax & 0x30) == 0x30 ? kAdapterMono : kAdapterColour;
}

// Character height in scan lines for an adapter.
int CharacterHeight(uint8_t adapter) {
  if (adapter == kAdapterMono) return 14;
  if (adapter == kAdapterColour) return 8;
  Registers r;
  r.ax = 0x1130;
  r.bx = 0;
  IntCall(0x10, r);
  int height = r.cx;
  // A height no text font has would give a nonsense shape: fall back to 8.
  if (height < 2 || height > 32) height = 8;
  return height;
}

}  // namespace

// Reports the lost carrier on the local screen and ends the program; a hang-up
// by the sysop is handed to the hang-up notice first, any other lost line to
// the carrier notice. The message is also the program's last words, with the
// signal when one asked for the end.
void CarrierLost() {
  HangupNotice& slot = gWatch.sysopHungUp ? gWatch.hangupNotice : gWatch.carrierNotice;
  if (slot != nullptr) {
    const HangupNotice notice = slot;
    slot = nullptr;  // once, even if the notice itself ends the program
    notice();
  }
  const char* const kMessage = "Carrier Dropped, returning to BBS.";
  ScreenWriteLine("");
  ScreenWriteLine(kMessage);
  ProgramLastWords(kMessage);
  const bool hup = ProgramHangupSignalled(SIGHUP), term = ProgramHangupSignalled(SIGTERM);
  if (hup || term) {
    const std::string by = hup && term ? "SIGHUP and SIGTERM" : hup ? "SIGHUP" : "SIGTERM";
    ProgramLastWords("Tamlex: " + by + " ended the session");
  }
  ProgramHalt(0);
}

// Takes Alt-H as the sysop's hang-up from now on.
void WatchSysopHangupKey() { KeyboardSetHotKey(kScanAltH, WatchSysopHangup); }

// The sysop hangs up on the caller: the session ends as for a lost carrier, and
// the shutdown then drops the line (DTR, or a socket shut down). In a local
// session there is no line, and the key means nothing.
void WatchSysopHangup() {
  if (Session().localMode) return;
  gWatch.sysopHungUp = true;
  ProgramRequestHangup();
}

bool WatchSysopHungUp() { return gWatch.sysopHungUp; }

// Installs what runs when the session ends by the sysop's hang-up.
void WatchSetHangupNotice(HangupNotice notice) { gWatch.hangupNotice = notice; }

// Installs what runs when the line is lost without the sysop's hang-up.
void WatchSetCarrierNotice(HangupNotice notice) { gWatch.carrierNotice = notice; }

// Puts DoorShutdown at the head of the end-of-program chain.
void DoorShutdownInstall() {
  gWatch.previousExit = ExitProcGet();
  ExitProcSet(DoorShutdown);
}

// Drains and releases the line the door opened, restores the local text mode and
// cursor, and hands on to the handler it replaced.
void DoorShutdown() {
  if (!Session().localMode && ConsoleMutable().portInUse) {
    // A hung-up line takes nothing more: what is still queued is thrown away
    // instead of being waited for.
    if (ProgramHangupRequested()) {
      PortPurgeOutput();
    } else {
      PortDrainOutput();
    }
    // The sysop's hang-up drops the line itself where the door holds it, so
    // the caller does not go back to the BBS's menu.
    if (gWatch.sysopHungUp) PortHangUp(Session().comPort);
    if (!Session().fossilKeepActive) PortClose(Session().comPort);
    ConsoleMutable().portInUse = false;
  }
  // The caller's character set, for the sysop who wonders about a caller's screen.
  const std::string charset = CallerCharsetReport();
  if (!charset.empty()) ProgramLastWords(charset);
  if (ScreenVideoMode() != StartVideoMode()) ScreenSetVideoMode(StartVideoMode());
  RestoreCursorShape();
  ExitProcSet(gWatch.previousExit);
}

// Sets a two-line underline cursor for the character height of the adapter.
void RestoreCursorShape() {
  ConsoleMutable().videoAdapter = DetectVideoAdapter();
  int height = CharacterHeight(VideoAdapter());
  Registers r;
  r.ax = 0x0100;
  r.cx = static_cast<uint16_t>(((height - 2) << 8) | (height - 1));
  IntCall(0x10, r);
}

// Start values again and no kept handler.
void WatchReset() {
  gWatch = WatchState{};
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kConsole, 2, WatchReset};
}  // namespace

}  // namespace tamlex::console
