// Inside the emulated UARTs: the register model (uart8250.cpp) and its line
// side (uart8250_line.cpp) share one record per UART. Only those two files
// include this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/line/line_source.h"
#include "platform/pc/machine.h"

namespace tamlex::platform::pc {

using line::Channel;


namespace uart8250 {

enum : uint8_t {
  kLsrDataReady = 0x01,
  kLsrErrors = 0x1E,
  kLsrHoldingEmpty = 0x20,
  kLsrTransmitterEmpty = 0x40,
  kMsrDeltas = 0x0F,
  kMsrCts = 0x10,
  kMsrDsr = 0x20,
  kMsrDcd = 0x80,
  kMcrDtr = 0x01,
  kMcrOut2 = 0x08,
  kLcrDivisorLatch = 0x80,
  // The interrupt conditions, each at its enable bit's place in the IER:
  // received data (the LSR's own bit 0), transmit holding register empty,
  // line status errors, modem status changes.
  kPendingDataReady = 0x01,
  kPendingHoldingEmpty = 0x02,
  kPendingLineStatus = 0x04,
  kPendingModemStatus = 0x08,
};

// A catch-up with nothing held looks at the channel every kLookEvery-th time:
// a display asks after every character.
constexpr uint16_t kLookEvery = 64;

// Aligned so that the UART of a bit in the masks is a shift away.
struct alignas(256) Uart8250 {
  uint16_t base = 0;
  int com = 0;
  int irq = 0;
  uint8_t bit = 0;  // the UART's bit in the masks of interrupt outputs
  uint8_t sharingOthers = 0;  // the other UARTs wired to its IRQ line
  uint16_t irqLine = 0;     // its IRQ line's bit
  uint8_t rbr = 0, thr = 0, ier = 0, lcr = 0, mcr = 0, scr = 0;
  uint8_t lsr = kLsrHoldingEmpty | kLsrTransmitterEmpty;
  uint8_t msr = 0;
  uint8_t dll = 0x0C, dlm = 0;
  // The pending conditions (kPending bits): the LSR's data ready, the
  // transmit condition, and the LSR's error and MSR's change bits being set.
  uint8_t pending = 0;
  // The enables the interrupt output follows: the IER while OUT2 is on.
  uint8_t outputEnables = 0;
  bool interruptOut = false;  // the UART's interrupt output as last driven
  uint8_t fifoBits = 0;  // the identification's bits 6 and 7: C0h once FIFOs were turned on
  bool divisorChanged = false;
  bool openDue = false;
  bool hangupDue = false;
  // Line side.
  Channel* attached = nullptr;
  Channel* channel = nullptr;
  // The line as a source of the idle wait: received bytes waiting for the
  // receive buffer, and the batch of sent bytes not yet handed to the channel.
  line::LineSource line;
  // Catch-ups with nothing held still to come before the channel is looked
  // at again.
  uint16_t emptyLooksLeft = kLookEvery;
};

// Addresses below this are decoded through a table.
constexpr uint16_t kDecodedPorts = 0x400;

struct UartModels {
  // The four UARTs at power-on, worked out at compile time (see
  // TAMLEX_MACHINE_CONSTINIT): a program that never opens a port never
  // writes a byte of them.
  constexpr UartModels();
  Uart8250 uarts[4];
  Uart8250* decode[kDecodedPorts];  // the UART decoding each address, or nullptr
  // The table the accesses look at: decode, or one that decodes nothing
  // while a test's bus takes every access.
  Uart8250* const* decoding;
  uint8_t sharing[16];  // on each IRQ line, the UARTs wired to it (one bit each)
  uint8_t outputsUp = 0;  // the UARTs whose interrupt output is up
  uint8_t linesOpen = 0;  // the UARTs whose line has a channel
  bool linesDue = false;  // a modem control write asked for a line to open or hang up
};

extern TAMLEX_MACHINE_CONSTINIT UartModels gModels;

// Whether an enabled condition is pending: the interrupt output, but for OUT2.
[[gnu::always_inline]] inline bool Pending(const Uart8250& u) { return (u.pending & u.ier) != 0; }
// The IER or OUT2 changed.
[[gnu::always_inline]] inline void NoteOutputEnables(Uart8250& u) {
  if (u.mcr & kMcrOut2) [[likely]] {
    u.outputEnables = u.ier;
  } else {
    u.outputEnables = 0;
  }
}

// The IRQ line of one UART whose interrupt output changed: wired OR with the
// UARTs sharing it, so the line changes with the output unless another of
// them holds it up; the controllers hear only a change of the line.
[[gnu::always_inline]] inline void DriveIrqLine(Uart8250& u, bool out) {
  u.interruptOut = out;
  const uint8_t outputsUp = static_cast<uint8_t>(gModels.outputsUp ^ u.bit);
  gModels.outputsUp = outputsUp;
  if (outputsUp & u.sharingOthers) return;
  PicToggleLine(u.irqLine, out);  // a UART's IRQ is never the cascade
}
// Follows a change of one UART's conditions, enables or OUT2: after every
// register access that changes one.
[[gnu::always_inline]] inline void UpdateIrqLine(Uart8250& u) {
  const bool out = (u.pending & u.outputEnables) != 0;
  if (out != u.interruptOut) DriveIrqLine(u, out);
}
// Drives every UART's line afresh.
void UpdateIrqLines();
bool SetModemLines(Uart8250& u, bool carrier, bool cts, bool dsr);
// The holding register's byte has left: the holding register is free again
// (the transmitter counts as empty once the line side has nothing left).
[[gnu::always_inline]] inline void HoldingRegisterSent(Uart8250& u) {
  u.lsr |= kLsrHoldingEmpty;
  if (u.line.out.empty()) u.lsr |= kLsrTransmitterEmpty;
  u.pending |= kPendingHoldingEmpty;
}

// Line side (uart8250_line.cpp).
constexpr size_t kBatchLimit = 4096;    // sent bytes the line holds before they must go out
constexpr size_t kDueCheckBytes = 64;   // the batch looks at the clock every so many bytes
void LineTakeHolding(Uart8250& u);  // the holding register was written

// Puts a byte into the room a string already has (flattened, so that the
// append is a store and no call); false when it has none.
[[gnu::flatten]] inline bool AppendIntoRoom(std::string& s, char c) {
  if (s.size() + 1 > s.capacity()) return false;
  s.push_back(c);
  return true;
}

// LineTakeHolding's common case, taken at the write itself: a byte that joins
// a batch already holding some, far from full and not due for its clock look,
// goes into the room the batch keeps, and the holding register is empty again
// with the transmitter busy behind it. False, with nothing done, when the
// byte must take the whole way.
[[gnu::always_inline]] inline bool LineTakeHoldingIntoRoom(Uart8250& u) {
  std::string& out = u.line.out;
  const size_t before = out.size();
  if (!(u.msr & kMsrDcd) || before % kDueCheckBytes == 0 || before + 1 >= kBatchLimit) return false;
  if (!AppendIntoRoom(out, static_cast<char>(u.thr))) return false;
  u.lsr |= kLsrHoldingEmpty;  // transmitter empty is clear already: the batch holds bytes
  u.pending |= kPendingHoldingEmpty;
  MachineSignalEvent();
  return true;
}
[[gnu::noinline]] void LineApplySpeed(Uart8250& u);   // the divisor latch closed on a new divisor
void StopLine(Uart8250& u);
void OpenLine(Uart8250& u);

}  // namespace uart8250

}  // namespace tamlex::platform::pc
