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
// What the check after every step looks at, in one word so that it is a
// single test: the controllers' attention (set by them when a request may pass
// them: their state changed since the processor last asked, or a request
// passes) and the processor's state, which only the processor changes: the
// interrupt flag (kCpuFlag) and whether a handler runs (kCpuInHandler; the
// flag is clear for the handler until it returns, and set again then, since a
// handler runs only when it was set). The processor takes requests exactly
// when the state is kCpuFlag alone, so CLI and STI are a bit each, and inside
// a handler they change nothing that anyone sees.
enum : uint8_t { kCpuFlag = 1, kCpuInHandler = 2 };
struct alignas(2) MachineFlags {
  bool picAttention;
  uint8_t cpu;
};
extern MachineFlags gMachineFlags;
// Takes the requests that pass now, unless interrupts are held off or a
// handler runs. MachineDeliver calls it after every step that can raise a
// request (a write, an STI, a line event), so the common case (no request)
// is a single test there.
[[gnu::noinline]] void MachineTakeRequests();
inline bool MachineDeliveryDue() {
  uint16_t both;
  __builtin_memcpy(&both, &gMachineFlags, sizeof both);
  return both == 0x0101;
}
inline void MachineDeliver() {
  if (MachineDeliveryDue()) MachineTakeRequests();
}

// The 8259 pair: the command and mask ports of the master (20h, 21h) and the
// slave (A0h, A1h).
constexpr bool PicClaims(uint16_t port) { return (port & 0xFF7E) == 0x20; }
uint8_t PicIn(uint16_t port);
void PicOut(uint16_t port, uint8_t value);
// PicOut(20h, 20h), the master's non-specific end of interrupt that ends
// every interrupt.
void PicMasterEndOfInterrupt();

// The IRQ lines 0 to 15 as the devices drive them (line 2, the cascade, is
// the slave's output and never driven here): each line's level now, and the
// lines that rose since the controllers last took their inputs in. The
// controllers take them in when the processor next asks them (an
// acknowledge, a read of a request register), which gives the same requests
// as an edge seen at once: a line that rose since sets its request, a line
// that is low now has withdrawn it. A UART's output changes several times for
// every byte sent, and each change costs only these bits.
struct IrqLines {
  uint16_t level;
  uint16_t rose;
};
extern IrqLines gIrqLines;
// Sets the level of the IRQ line of bit `line` (one bit, never the cascade's).
[[gnu::always_inline]] inline void PicDriveLine(uint16_t line, bool level) {
  if (level == ((gIrqLines.level & line) != 0)) return;
  gIrqLines.level = static_cast<uint16_t>(gIrqLines.level ^ line);
  if (level) gIrqLines.rose = static_cast<uint16_t>(gIrqLines.rose | line);
  gMachineFlags.picAttention = true;
}
// The same for a line known to be at the other level now. Only a rise can
// let a request pass: a fall withdraws one, which never lets another pass
// that did not already.
[[gnu::always_inline]] inline void PicToggleLine(uint16_t line, bool level) {
  gIrqLines.level = static_cast<uint16_t>(gIrqLines.level ^ line);
  if (level) {
    gIrqLines.rose = static_cast<uint16_t>(gIrqLines.rose | line);
    gMachineFlags.picAttention = true;
  }
}
// The same for IRQ n (0 to 15; 2, the cascade, is left alone).
void PicSetLine(int irq, bool level);

// The machine's side of every port access. The UART models decode first (In
// gives the value, Out delivers what the write raised); a port the decoder's
// table (below 400h) does not give to a UART, and every port while a test's
// bus is installed, goes to IoOtherIn/Out (ioport.cpp: the test bus, a UART
// from 400h up through InFar/OutFar, which are false when none decodes the
// port, the controllers, the floating bus). A modem control write that
// raises DTR and OUT2 opens the UART's line (which may wait for a caller)
// once the register has changed.
uint8_t UartModelIn(uint16_t port);
void UartModelOut(uint16_t port, uint8_t value);
bool UartModelInFar(uint16_t port, uint8_t& value);
bool UartModelOutFar(uint16_t port, uint8_t value);
uint8_t IoOtherIn(uint16_t port);
void IoOtherOut(uint16_t port, uint8_t value);
// Whether the UARTs decode their ports: not while a test's bus takes every
// access (the bus sees them all).
void UartModelDecode(bool on);
// Closes the lines and puts the registers back to power-on.
void UartModelReset();

// Interrupt delivery: the acknowledge cycle marks the request that passes the
// controllers in service and gives its IRQ, or gives -1 (and drops the
// controllers' attention) when none passes.
int PicTakeRequest();
void PicRejectStray(int irq);
void PicReset();

}  // namespace tamlex::platform::pc
