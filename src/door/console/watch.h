// How a session ends: the carrier watch and the end-of-program handler.
#pragma once
#include <cstdint>

namespace tamlex::console {

[[noreturn]] void CarrierLost();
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
