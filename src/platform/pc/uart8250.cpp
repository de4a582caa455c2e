// The four 8250/16450 UARTs of the emulated PC (COM1 3F8h IRQ 4, COM2 2F8h IRQ 3,
// COM3 3E8h IRQ 4, COM4 2E8h IRQ 3): their registers and interrupt outputs (the
// line side is in uart8250_line.cpp). The registers behave as
// the 8250 data sheet gives them: receive buffer and transmit holding register,
// interrupt enable, identification with the 8250's priorities (line status,
// received data, transmit holding register empty, modem status), line control
// with the divisor latch, modem control, line status, modem status with its
// change bits, scratch. The interrupt output reaches the controller while an
// enabled condition is pending and OUT2 is on.
//
// Known differences from the data sheet: loopback (MCR bit 4) is not modelled;
// the line never reports overrun, parity, framing or break errors; a write to the
// FIFO control register with bit 0 set turns on the identification bits 6 and 7
// as on a 16550 with FIFOs on, and received data is then reported as the
// character time-out (0Ch), but the FIFOs themselves stay one byte deep. The
// line has no bit time: the holding register empties as soon as the line side
// has room for its byte (the transmitter-empty bit waits until the line has
// taken everything), and a received byte comes in when the program waits.
// Without a channel (none bound to the port) sent bytes vanish at once and DCD
// stays off.
//
// Every port access of the program comes here first, and a driver makes a
// dozen for every byte it sends, so the common access is straight code: the
// decoder's table gives the UART of a port, a switch its register; the
// pending conditions sit at their enable bits, so the interrupt output is one
// AND and the identification a table look-up; the output drives its IRQ line
// inline (machine.h); a write ends with the delivery of what it raised, and
// everything rare is the last call a path makes, out of line.
#include <cstdint>

#include "platform/line/channel.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/pc/uart8250_model.h"

namespace tamlex::platform::pc {

using namespace uart8250;

namespace {

constexpr uint16_t kBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int kIrq[4] = {4, 3, 4, 3};

// Power-on registers at the standard addresses; the line side untouched.
constexpr void InitRegisters(Uart8250& u, int com) {
  u.base = kBase[com - 1];
  u.com = com;
  u.irq = kIrq[com - 1];
  u.bit = static_cast<uint8_t>(1u << (com - 1));
  u.rbr = u.thr = u.ier = u.lcr = u.mcr = u.scr = 0;
  u.lsr = kLsrHoldingEmpty | kLsrTransmitterEmpty;
  u.msr = 0;
  u.dll = 0x0C;
  u.dlm = 0;
  u.pending = 0;
  u.outputEnables = 0;
  u.interruptOut = false;
  u.fifoBits = 0;
  u.divisorChanged = u.openDue = u.hangupDue = false;
  u.line.in.clear();
  u.line.inPos = 0;
  u.line.out.clear();
}

// Rebuilds the port decoder: for each address below 400h the UART whose eight
// registers include it, the first one (lowest COM number) when two overlap;
// the interrupt controllers' ports stay theirs.
constexpr void MapDecoder(UartModels& m) {
  for (auto& d : m.decode) d = nullptr;
  for (int i = 3; i >= 0; --i) {
    Uart8250& u = m.uarts[i];
    for (uint16_t r = 0; r < 8; ++r) {
      const uint16_t port = static_cast<uint16_t>(u.base + r);
      if (port < kDecodedPorts && !PicClaims(port)) m.decode[port] = &u;
    }
  }
}

// Which UART decodes each address, which UARTs share each IRQ line, and the
// outputs that are up counted afresh.
constexpr void MapLines(UartModels& m) {
  for (uint8_t& sharing : m.sharing) sharing = 0;
  m.outputsUp = 0;
  for (const auto& u : m.uarts) {
    m.sharing[u.irq] = static_cast<uint8_t>(m.sharing[u.irq] | u.bit);
    if (u.interruptOut) m.outputsUp = static_cast<uint8_t>(m.outputsUp | u.bit);
  }
  for (auto& u : m.uarts) {
    u.irqLine = static_cast<uint16_t>(1u << u.irq);
    u.sharingOthers = static_cast<uint8_t>(m.sharing[u.irq] & ~u.bit);
  }
  MapDecoder(m);
}

// What the accesses decode while a test's bus is installed: nothing.
constexpr Uart8250* kNoDecode[kDecodedPorts] = {};

// The UART whose registers include a port from 400h up (only a test puts a
// UART there), looked up one UART after another; nullptr when none does.
Uart8250* DecodeFar(uint16_t port) {
  if (port < kDecodedPorts || gModels.decoding != gModels.decode) return nullptr;
  for (auto& u : gModels.uarts) {
    if (static_cast<uint16_t>(port - u.base) < 8) return &u;
  }
  return nullptr;
}

// The identification value of each set of enabled pending conditions (the
// highest priority first: line status, received data, transmit holding
// register empty, modem status; 01h for none), without and with the 16550's
// FIFO bits, which also report received data as the character time-out.
struct IdentificationTable {
  uint8_t value[2][16];
  constexpr IdentificationTable() : value{} {
    for (int fifo = 0; fifo < 2; ++fifo) {
      for (int enabled = 0; enabled < 16; ++enabled) {
        uint8_t id = 0x01;
        if (enabled & kPendingLineStatus) {
          id = 0x06;
        } else if (enabled & kPendingDataReady) {
          id = fifo ? 0x0C : 0x04;
        } else if (enabled & kPendingHoldingEmpty) {
          id = 0x02;
        } else if (enabled & kPendingModemStatus) {
          id = 0x00;
        }
        value[fifo][enabled] = fifo ? static_cast<uint8_t>(id | 0xC0) : id;
      }
    }
  }
};
constexpr IdentificationTable kIdentification;

// The identification value: the highest-priority enabled pending condition.
[[gnu::always_inline]] inline uint8_t Identify(const Uart8250& u, uint8_t enabled) {
  return kIdentification.value[u.fifoBits != 0][enabled];
}

}  // namespace

namespace uart8250 {

constexpr UartModels::UartModels() : uarts{}, decode{}, decoding{decode}, sharing{} {
  for (int i = 0; i < 4; ++i) InitRegisters(uarts[i], i + 1);
  MapLines(*this);
}

TAMLEX_MACHINE_CONSTINIT UartModels gModels;

// Drives every IRQ line a UART is wired to from the UARTs' interrupt outputs
// (wired OR per IRQ).
void UpdateIrqLines() {
  gModels.outputsUp = 0;
  for (auto& u : gModels.uarts) {
    u.interruptOut = (u.mcr & kMcrOut2) && Pending(u);
    if (u.interruptOut) gModels.outputsUp = static_cast<uint8_t>(gModels.outputsUp | u.bit);
  }
  for (int irq = 0; irq < 16; ++irq) {
    if (gModels.sharing[irq] != 0) PicSetLine(irq, (gModels.outputsUp & gModels.sharing[irq]) != 0);
  }
}

// Sets DCD, CTS and DSR, with their change bits; true when one changed.
bool SetModemLines(Uart8250& u, bool carrier, bool cts, bool dsr) {
  uint8_t now = static_cast<uint8_t>((carrier ? kMsrDcd : 0) | (cts ? kMsrCts : 0) | (dsr ? kMsrDsr : 0));
  uint8_t changed = static_cast<uint8_t>((u.msr ^ now) & (kMsrDcd | kMsrCts | kMsrDsr));
  uint8_t deltas = u.msr & kMsrDeltas;
  if (changed & kMsrCts) deltas |= 0x01;
  if (changed & kMsrDsr) deltas |= 0x02;
  if (changed & kMsrDcd) deltas |= 0x08;
  u.msr = static_cast<uint8_t>(now | deltas);
  if (deltas != 0) u.pending |= kPendingModemStatus;
  return changed != 0;
}


}  // namespace uart8250


namespace {

// Register reads, one function a register (offset from the base, dispatched
// by ReadRegister), with their
// side effects: data ready, errors, change bits and the transmit condition are
// cleared by reading them.
[[gnu::always_inline]] inline uint8_t ReadData(Uart8250& u) {
  if (u.lcr & kLcrDivisorLatch) return u.dll;
  if (u.lsr & kLsrDataReady) {
    u.lsr &= static_cast<uint8_t>(~kLsrDataReady);
    u.pending &= static_cast<uint8_t>(~kPendingDataReady);
    UpdateIrqLine(u);
  }
  return u.rbr;
}
[[gnu::always_inline]] inline uint8_t ReadInterruptEnable(Uart8250& u) { return (u.lcr & kLcrDivisorLatch) ? u.dlm : u.ier; }
// Reading the identification clears the transmit condition it names. A
// driver's handler reads it with nothing pending, or with the transmit
// condition alone, nearly every time: those are answered first.
[[gnu::always_inline]] inline uint8_t ReadIdentification(Uart8250& u) {
  const uint8_t enabled = u.pending & u.ier;
  if (enabled == 0) return static_cast<uint8_t>(0x01 | u.fifoBits);
  if (enabled == kPendingHoldingEmpty) {
    // It was the only enabled condition pending: the output falls.
    u.pending &= static_cast<uint8_t>(~kPendingHoldingEmpty);
    if (u.interruptOut) DriveIrqLine(u, false);
    return static_cast<uint8_t>(0x02 | u.fifoBits);
  }
  const uint8_t value = Identify(u, enabled);
  if ((value & 0x0F) == 0x02) {
    u.pending &= static_cast<uint8_t>(~kPendingHoldingEmpty);
    UpdateIrqLine(u);
  }
  return value;
}
[[gnu::always_inline]] inline uint8_t ReadLineControl(Uart8250& u) { return u.lcr; }
[[gnu::always_inline]] inline uint8_t ReadModemControl(Uart8250& u) { return u.mcr; }
[[gnu::always_inline]] inline uint8_t ReadLineStatus(Uart8250& u) {
  const uint8_t value = u.lsr;
  if (value & kLsrErrors) {
    u.lsr &= static_cast<uint8_t>(~kLsrErrors);
    u.pending &= static_cast<uint8_t>(~kPendingLineStatus);
    UpdateIrqLine(u);
  }
  return value;
}
[[gnu::always_inline]] inline uint8_t ReadModemStatus(Uart8250& u) {
  const uint8_t value = u.msr;
  if (value & kMsrDeltas) {
    u.msr &= static_cast<uint8_t>(~kMsrDeltas);
    u.pending &= static_cast<uint8_t>(~kPendingModemStatus);
    UpdateIrqLine(u);
  }
  return value;
}
[[gnu::always_inline]] inline uint8_t ReadScratch(Uart8250& u) { return u.scr; }

// Opens or hangs up the lines a modem control write asked for, and takes the
// requests that raised: rare, and kept out of the way of the other writes.
[[gnu::noinline]] void ServeLines() {
  gModels.linesDue = false;
  for (auto& u : gModels.uarts) {
    const bool open = u.openDue;
    const bool hangup = u.hangupDue;
    u.openDue = u.hangupDue = false;
    if (hangup) {
      // Dropping DTR hangs the modem up: the line itself is hung up, then let go.
      line::ChannelSetDtr(u.channel, false);
      StopLine(u);
    }
    if (open) OpenLine(u);
  }
  MachineDeliver();
}

// The holding register's byte as the line side takes it when the batch's
// room does not (kept out of the way of the other writes).
[[gnu::noinline]] void HoldingWrittenSlowly(Uart8250& u) {
  LineTakeHolding(u);
  UpdateIrqLine(u);
  MachineDeliver();
}

// Register writes, one function a register (dispatched by WriteRegister).
// Each ends with the delivery of what its change raised, so that the rare
// calls are the last thing a write does.
[[gnu::always_inline]] inline void WriteData(Uart8250& u, uint8_t value) {
  if (u.lcr & kLcrDivisorLatch) {
    u.dll = value;
    u.divisorChanged = true;
    return;
  }
  u.thr = value;
  // The byte leaves the holding register at once: into the batch's room
  // (mostly), or the whole way through the line side.
  if (u.channel == nullptr || !LineTakeHoldingIntoRoom(u)) {
    u.lsr &= static_cast<uint8_t>(~(kLsrHoldingEmpty | kLsrTransmitterEmpty));
    u.pending &= static_cast<uint8_t>(~kPendingHoldingEmpty);
    if (u.channel != nullptr) return HoldingWrittenSlowly(u);
    HoldingRegisterSent(u);  // no line: the byte is gone at once
  }
  UpdateIrqLine(u);
  MachineDeliver();
}
[[gnu::always_inline]] inline void WriteInterruptEnable(Uart8250& u, uint8_t value) {
  if (u.lcr & kLcrDivisorLatch) {
    u.dlm = value;
    u.divisorChanged = true;
    return;
  }
  // Enabling the transmit interrupt while the holding register is empty
  // raises it at once, which is what lets a driver start sending.
  u.pending |= value & (u.lsr & kLsrHoldingEmpty) >> 4;  // kPendingHoldingEmpty when both
  u.ier = value & 0x0F;
  NoteOutputEnables(u);
  UpdateIrqLine(u);
  MachineDeliver();
}
[[gnu::always_inline]] inline void WriteFifoControl(Uart8250& u, uint8_t value) {
  u.fifoBits = (value & 0x01) ? 0xC0 : 0x00;
}
void WriteLineControl(Uart8250& u, uint8_t value) {
  const bool newSpeed = (u.lcr & kLcrDivisorLatch) && !(value & kLcrDivisorLatch) && u.divisorChanged;
  u.lcr = value;
  if (newSpeed) {
    u.divisorChanged = false;
    return LineApplySpeed(u);
  }
}
// Raising DTR and OUT2 opens the line; dropping DTR hangs it up. Both happen
// after the register and the interrupt output have changed, since opening a
// line may wait for a caller.
void WriteModemControl(Uart8250& u, uint8_t value) {
  const uint8_t was = u.mcr;
  u.mcr = value & 0x1F;
  NoteOutputEnables(u);
  const bool up = (u.mcr & (kMcrDtr | kMcrOut2)) == (kMcrDtr | kMcrOut2);
  const bool wasUp = (was & (kMcrDtr | kMcrOut2)) == (kMcrDtr | kMcrOut2);
  if (up && !wasUp && u.channel == nullptr) u.openDue = gModels.linesDue = true;
  if ((was & kMcrDtr) && !(u.mcr & kMcrDtr) && u.channel != nullptr) u.hangupDue = gModels.linesDue = true;
  UpdateIrqLine(u);
  if (gModels.linesDue) return ServeLines();
  MachineDeliver();
}
[[gnu::always_inline]] inline void WriteScratch(Uart8250& u, uint8_t value) { u.scr = value; }

// A register read or write by offset from the UART's base.
[[gnu::always_inline]] inline uint8_t ReadRegister(Uart8250& u, unsigned reg) {
  switch (reg & 7) {
    case 0: return ReadData(u);
    case 1: return ReadInterruptEnable(u);
    case 2: return ReadIdentification(u);
    case 3: return ReadLineControl(u);
    case 4: return ReadModemControl(u);
    case 5: return ReadLineStatus(u);
    case 6: return ReadModemStatus(u);
    case 7: return ReadScratch(u);
    default: __builtin_unreachable();
  }
}
[[gnu::always_inline]] inline void WriteRegister(Uart8250& u, unsigned reg, uint8_t value) {
  switch (reg & 7) {
    case 0: return WriteData(u, value);
    case 1: return WriteInterruptEnable(u, value);
    case 2: return WriteFifoControl(u, value);
    case 3: return WriteLineControl(u, value);
    case 4: return WriteModemControl(u, value);
    case 5:
    case 6: return;  // the status registers are read-only here
    case 7: return WriteScratch(u, value);
    default: __builtin_unreachable();
  }
}

// The UART decoding a port below 400h, through the decoder's table.
[[gnu::always_inline]] inline Uart8250* DecodeNear(uint16_t port) {
  return port < kDecodedPorts ? gModels.decoding[port] : nullptr;
}

}  // namespace

// A read: a UART's register, or what the rest of the bus gives. The decoder's
// table covers the ports below 400h; UartModelInFar looks further.
uint8_t UartModelIn(uint16_t port) {
  Uart8250* u = DecodeNear(port);
  if (u == nullptr) [[unlikely]] return IoOtherIn(port);
  return ReadRegister(*u, static_cast<unsigned>(port - u->base));
}
bool UartModelInFar(uint16_t port, uint8_t& value) {
  Uart8250* u = DecodeFar(port);
  if (u == nullptr) return false;
  value = ReadRegister(*u, static_cast<unsigned>(port - u->base));
  return true;
}

// A write: to a UART's register (with the delivery of what it raised), or to
// the rest of the bus.
void UartModelOut(uint16_t port, uint8_t value) {
  Uart8250* u = DecodeNear(port);
  if (u == nullptr) [[unlikely]] {
    // The end of interrupt after every interrupt goes to the master at once
    // (unless a test bus takes the access).
    if (port == 0x20 && value == 0x20 && gModels.decoding == gModels.decode) {
      PicMasterEndOfInterrupt();
      return MachineDeliver();
    }
    return IoOtherOut(port, value);
  }
  WriteRegister(*u, static_cast<unsigned>(port - u->base), value);
}
bool UartModelOutFar(uint16_t port, uint8_t value) {
  Uart8250* u = DecodeFar(port);
  if (u == nullptr) return false;
  WriteRegister(*u, static_cast<unsigned>(port - u->base), value);
  return true;
}

// Back to power-on: lines closed, registers reset, no attached channels.
void UartModelReset() {
  for (int i = 0; i < 4; ++i) {
    Uart8250& u = gModels.uarts[i];
    StopLine(u);
    u.attached = nullptr;
    InitRegisters(u, i + 1);
  }
  gModels.linesDue = false;
  MapLines(gModels);
}

// Turns the decoders off while a test's bus is installed (the records are
// written only when that changes anything).
void UartModelDecode(bool on) {
  Uart8250* const* decoding = on ? gModels.decode : kNoDecode;
  if (gModels.decoding != decoding) gModels.decoding = decoding;
}

// Binds a test's channel to a COM port.
void PcSerialAttach(int com, Channel* channel) {
  if (com < 1 || com > 4) return;
  gModels.uarts[com - 1].attached = channel;
}

// Whether a COM port's UART has a channel on its line side.
bool PcSerialLineOpen(int com) {
  if (com < 1 || com > 4) return false;
  return gModels.uarts[com - 1].channel != nullptr;
}

// Moves a UART to another address and IRQ.
void PcSerialConfigure(int com, uint16_t base, int irq) {
  if (com < 1 || com > 4 || irq < 0 || irq > 15 || irq == 2) return;
  PicSetLine(gModels.uarts[com - 1].irq, false);
  gModels.uarts[com - 1].base = base;
  gModels.uarts[com - 1].irq = irq;
  MapLines(gModels);
  UpdateIrqLines();
  MachineDeliver();
}

}  // namespace tamlex::platform::pc
