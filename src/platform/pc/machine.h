// Inside the emulated PC: what the controllers, the UART models and the bus share.
// Not for the program; only src/platform's machine files include this.
#pragma once
#include <cstdint>

// The machine's records are initialised at compile time, so that they sit in
// the program's image and are written only once a port is used. GCC evaluates
// the empty strings in them there; Clang (with this library) cannot, and
// initialises them at start instead.
#if defined(__clang__)
#define TAMLEX_MACHINE_CONSTINIT
#else
#define TAMLEX_MACHINE_CONSTINIT constinit
#endif

namespace tamlex::platform::pc {

// Counts a machine event (an interrupt handled, a line-side change), which
// ends PcWaitForInterrupt.
void MachineSignalEvent();
// Set by the controllers when a request may pass them (their state changed
// since the processor last asked, or a request passes); only they change it.
extern bool gPicAttention;
// Set by the processor while it would take a request: the interrupt flag is
// set and no handler runs. Only the processor changes it.
extern bool gCpuTakesRequests;
// Takes the requests that pass now, unless interrupts are held off or a
// handler runs; the machine calls it after every step, so the common case (no
// request) is a single test here.
void MachineTakeRequests();
inline void MachineDeliver() {
  if (gPicAttention && gCpuTakesRequests) MachineTakeRequests();
}

// The 8259 pair: the command and mask ports of the master (20h, 21h) and the
// slave (A0h, A1h).
constexpr bool PicClaims(uint16_t port) { return (port & 0xFF7E) == 0x20; }
uint8_t PicIn(uint16_t port);
void PicOut(uint16_t port, uint8_t value);
// Sets the level of IRQ line n (0 to 15); a rising edge raises a request.
void PicSetLine(int irq, bool level);
// The same for a line a UART drives (never the cascade), which changes
// several times for every byte sent.
void PicDriveLine(int irq, bool level);

// The UART models: In and Out are false for a port no UART decodes. AfterOut
// runs right after an Out (it opens channels, which may wait for a caller).
bool UartModelIn(uint16_t port, uint8_t& value);
bool UartModelOut(uint16_t port, uint8_t value);
void UartModelAfterOut();
// Closes the lines and puts the registers back to power-on.
void UartModelReset();

// Interrupt delivery.
bool PicRequestPassing();
int PicAcknowledge();
void PicRejectStray(int irq);
void PicReset();

}  // namespace tamlex::platform::pc
