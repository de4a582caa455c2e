// How a session ends: the carrier watch and the end-of-program handler.
#pragma once
#include <cstdint>

[[noreturn]] void CarrierLost();
// Installed as the end-of-program handler by the door start-up: drains and
// releases the port, restores the local text mode and an underline cursor, and
// passes on to the handler it replaced.
void DoorShutdown();
void DoorShutdownInstall();  // keeps the handler it replaces
void RestoreCursorShape();
extern uint16_t gStartVideoMode;
