// How a session ends: the carrier watch and the end-of-program handler.
#pragma once
#include <cstdint>
#include <string>

namespace tamlex::console {

[[noreturn]] void CarrierLost();
// The sysop's hang-up: Alt-H on the local keyboard during a caller's session.
// WatchSysopHangupKey makes the key a hot key (the door start-up does it once the
// line is open), so it is taken even while the door waits for a line that does
// not take output; the session then ends as for a lost carrier at the door's
// next look at the line. The notice runs first (the application logs it).
void WatchSysopHangupKey();
void WatchSysopHangup();
bool WatchSysopHungUp();
using HangupNotice = void (*)();
void WatchSetHangupNotice(HangupNotice notice);
// Installs what runs first when the session ends because the line was lost
// (the caller hung up, or the BBS ended the door), not by the sysop.
void WatchSetCarrierNotice(HangupNotice notice);
// The caller's time, counted from WatchStartClock on: no key for idleSeconds,
// or the call's minutes used up, ends the session as a lost carrier does (exit
// code 0) after a warning in a box with a bell on both screens: a minute before
// the inactivity limit (half of it when that is under two minutes), five
// minutes and one minute before the time left runs out, each once. A key that
// is there when the time runs out is still served; the next key wait ends the
// session. The key wait looks at the clock on every pass and sleeps no longer
// than WatchNextLookMs. With statusRow, row 25 of the local screen (outside the
// door's window, never sent to the caller) shows the session as BBS doors do.
struct WatchClockSettings {
  uint32_t idleSeconds = 0;  // 0: no inactivity limit
  uint32_t minutesLeft = 0;  // 0: no time limit
  bool statusRow = false;
  std::string line;     // the caller's line as the status row names it
  std::string charset;  // the caller's character set as the row names it
};
void WatchStartClock(const WatchClockSettings& settings);
enum class WatchTimeOut : uint8_t { kIdle, kTimeUsed };
// Runs first when the time ends the session (the application logs it).
using TimeOutNotice = void (*)(WatchTimeOut why);
void WatchSetTimeOutNotice(TimeOutNotice notice);
// The code a time-out ends the program with from now on (0 at the start): a
// run-time error whose box waits for a key keeps its code.
void WatchSetTimeOutExitCode(int code);
// The key wait's calls: at its start, for every key it delivers, on every pass.
void WatchWaitBegins();
void WatchKeyTaken();
void WatchLookAtClock();
uint64_t WatchNextLookMs();  // kIdleNoDeadline while nothing is due
// The status row's 80 characters as they read now.
std::string WatchStatusRowText();

// Installed as the end-of-program handler by the door start-up: drains and
// releases the port, restores the local text mode and an underline cursor, and
// passes on to the handler it replaced.
void DoorShutdown();
void DoorShutdownInstall();  // keeps the handler it replaces
void RestoreCursorShape();
// The video mode the local screen had when the door started; the shutdown
// returns to it.
uint16_t StartVideoMode();
void SetStartVideoMode(uint16_t mode);

// The local adapter found by RestoreCursorShape.
enum : uint8_t { kAdapterMono = 0, kAdapterColour = 1, kAdapterEgaMono = 2, kAdapterEgaColour = 3 };
uint8_t VideoAdapter();  // read-only

// Start values again and no kept handler (tests).
void WatchReset();

}  // namespace tamlex::console
