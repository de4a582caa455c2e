// How a session ends: the carrier watch and the end-of-program handler.
#pragma once
#include <cstdint>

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
