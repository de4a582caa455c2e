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
// character time-out (0Ch), but the FIFOs themselves stay one byte deep. Without
// a channel (none bound to the port) sent bytes vanish at once and DCD stays off.
#include <cstdint>
#include <mutex>

#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/pc/uart8250_model.h"

namespace tamlex::platform::pc {

namespace uart8250 {

UartModels gModels;

}  // namespace uart8250

using namespace uart8250;

namespace {

// Power-on registers at the standard addresses; the line side untouched.
void InitRegisters(Uart8250& u, int com) {
  static constexpr uint16_t kBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  static constexpr int kIrq[4] = {4, 3, 4, 3};
  u.base = kBase[com - 1];
  u.com = com;
  u.irq = kIrq[com - 1];
  u.rbr = u.thr = u.ier = u.lcr = u.mcr = u.scr = 0;
  u.lsr = kLsrHoldingEmpty | kLsrTransmitterEmpty;
  u.msr = 0;
  u.dll = 0x0C;
  u.dlm = 0;
  u.holdingEmptyPending = false;
  u.fifoBits = false;
  u.divisorChanged = u.speedDue = u.openDue = u.hangupDue = false;
  u.inboundPos = u.inboundLen = 0;
}

// Sets up the register models once.
bool EnsureInitialised() {
  static const bool done = [] {
    for (int i = 0; i < 4; ++i) InitRegisters(gModels.uarts[i], i + 1);
    return true;
  }();
  return done;
}

// The UART whose eight registers include port, or nullptr.
Uart8250* Decode(uint16_t port) {
  EnsureInitialised();
  for (auto& u : gModels.uarts) {
    if (port >= u.base && port < u.base + 8) return &u;
  }
  return nullptr;
}

// The identification value: the highest-priority enabled pending condition.
uint8_t Identify(const Uart8250& u) {
  uint8_t id = 0x01;
  if ((u.ier & 0x04) && (u.lsr & kLsrErrors)) {
    id = 0x06;
  } else if ((u.ier & 0x01) && (u.lsr & kLsrDataReady)) {
    id = u.fifoBits ? 0x0C : 0x04;
  } else if ((u.ier & 0x02) && u.holdingEmptyPending) {
    id = 0x02;
  } else if ((u.ier & 0x08) && (u.msr & kMsrDeltas)) {
    id = 0x00;
  }
  return u.fifoBits ? static_cast<uint8_t>(id | 0xC0) : id;
}

}  // namespace

namespace uart8250 {

// Drives the IRQ lines from every UART's interrupt output (wired OR per IRQ);
// the controllers hear only changes.
void UpdateIrqLines() {
  bool level[16] = {};
  bool used[16] = {};
  for (const auto& u : gModels.uarts) {
    used[u.irq] = true;
    if ((u.mcr & kMcrOut2) && !(Identify(u) & 0x01)) level[u.irq] = true;
  }
  for (int irq = 0; irq < 16; ++irq) {
    if (!used[irq]) continue;
    const bool known = gModels.driven & (1u << irq);
    const bool was = gModels.levels & (1u << irq);
    if (known && was == level[irq]) continue;
    PicSetLine(irq, level[irq]);
    gModels.driven |= static_cast<uint16_t>(1u << irq);
    gModels.levels = static_cast<uint16_t>(level[irq] ? (gModels.levels | (1u << irq)) : (gModels.levels & ~(1u << irq)));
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
  return changed != 0;
}

// The holding register's byte has left: the holding register is free again.
void HoldingRegisterSent(Uart8250& u) {
  u.lsr |= kLsrHoldingEmpty | kLsrTransmitterEmpty;
  u.holdingEmptyPending = true;
}

}  // namespace uart8250

// The eight ports of each UART.
bool UartModelClaims(uint16_t port) { return Decode(port) != nullptr; }

// Register reads, with their side effects (data ready, errors, change bits and
// the transmit condition cleared by reading them).
uint8_t UartModelIn(uint16_t port) {
  Uart8250& u = *Decode(port);
  uint8_t value = 0xFF;
  switch (port - u.base) {
    case 0:
      if (u.lcr & kLcrDivisorLatch) {
        value = u.dll;
      } else {
        value = u.rbr;
        u.lsr &= static_cast<uint8_t>(~kLsrDataReady);
        WakeLine(u);
      }
      break;
    case 1: value = (u.lcr & kLcrDivisorLatch) ? u.dlm : u.ier; break;
    case 2:
      value = Identify(u);
      if ((value & 0x0F) == 0x02) u.holdingEmptyPending = false;
      break;
    case 3: value = u.lcr; break;
    case 4: value = u.mcr; break;
    case 5:
      value = u.lsr;
      u.lsr &= static_cast<uint8_t>(~kLsrErrors);
      break;
    case 6:
      value = u.msr;
      u.msr &= static_cast<uint8_t>(~kMsrDeltas);
      break;
    default: value = u.scr; break;
  }
  UpdateIrqLines();
  return value;
}

// Register writes.
void UartModelOut(uint16_t port, uint8_t value) {
  Uart8250& u = *Decode(port);
  switch (port - u.base) {
    case 0:
      if (u.lcr & kLcrDivisorLatch) {
        u.dll = value;
        u.divisorChanged = true;
      } else {
        u.thr = value;
        u.lsr &= static_cast<uint8_t>(~(kLsrHoldingEmpty | kLsrTransmitterEmpty));
        u.holdingEmptyPending = false;
        if (u.channel == nullptr) {
          HoldingRegisterSent(u);  // no line: the byte is gone at once
        } else {
          WakeLine(u);
        }
      }
      break;
    case 1:
      if (u.lcr & kLcrDivisorLatch) {
        u.dlm = value;
        u.divisorChanged = true;
      } else {
        // Enabling the transmit interrupt while the holding register is empty
        // raises it at once, which is what lets a driver start sending.
        if ((value & 0x02) && (u.lsr & kLsrHoldingEmpty)) u.holdingEmptyPending = true;
        u.ier = value & 0x0F;
      }
      break;
    case 2: u.fifoBits = (value & 0x01) != 0; break;
    case 3:
      if ((u.lcr & kLcrDivisorLatch) && !(value & kLcrDivisorLatch) && u.divisorChanged) {
        u.divisorChanged = false;
        u.speedDue = true;
        WakeLine(u);
      }
      u.lcr = value;
      break;
    case 4: {
      const uint8_t was = u.mcr;
      u.mcr = value & 0x1F;
      const bool up = (u.mcr & (kMcrDtr | kMcrOut2)) == (kMcrDtr | kMcrOut2);
      const bool wasUp = (was & (kMcrDtr | kMcrOut2)) == (kMcrDtr | kMcrOut2);
      if (up && !wasUp && u.channel == nullptr) u.openDue = true;
      if ((was & kMcrDtr) && !(u.mcr & kMcrDtr) && u.channel != nullptr) u.hangupDue = true;
      break;
    }
    case 5:
    case 6: break;  // status registers are read-only here
    default: u.scr = value; break;
  }
  UpdateIrqLines();
}

// Opens or hangs up lines that a modem control write asked for.
void UartModelAfterOut() {
  MachineStartInterruptThread();
  for (auto& u : gModels.uarts) {
    bool open = false;
    bool hangup = false;
    {
      std::lock_guard<std::mutex> lock(MachineMutex());
      open = u.openDue;
      hangup = u.hangupDue;
      u.openDue = u.hangupDue = false;
    }
    if (hangup) StopLine(u);  // dropping DTR hangs the modem up
    if (open) OpenLine(u);
    bool holding = false;
    {
      std::lock_guard<std::mutex> lock(MachineMutex());
      holding = u.channel != nullptr && !(u.lsr & kLsrHoldingEmpty);
    }
    if (holding) ServiceNow(u, false);
  }
}

// Before a read of a status register: the line is looked at first.
void UartModelBeforeIn(uint16_t port) {
  Uart8250* u = nullptr;
  bool holding = false;
  {
    std::lock_guard<std::mutex> lock(MachineMutex());
    u = Decode(port);
    if (u == nullptr || u->channel == nullptr) return;
    const int reg = port - u->base;
    if (reg != 5 && reg != 6) return;
    holding = !(u->lsr & kLsrHoldingEmpty);
  }
  // A byte waiting to leave is sent now: the program is polling for room.
  ServiceNow(*u, !holding);
}

// Back to power-on: lines closed, registers reset, no attached channels.
void UartModelReset() {
  EnsureInitialised();
  {
    std::lock_guard<std::mutex> lock(MachineMutex());
    gModels.driven = 0;
    gModels.levels = 0;
  }
  for (int i = 0; i < 4; ++i) {
    Uart8250& u = gModels.uarts[i];
    StopLine(u);
    std::lock_guard<std::mutex> lock(MachineMutex());
    u.attached = nullptr;
    InitRegisters(u, i + 1);
  }
  std::lock_guard<std::mutex> lock(MachineMutex());
  gModels.driven = 0;
  gModels.levels = 0;
}

// Binds a test's channel to a COM port.
void PcSerialAttach(int com, Channel* channel) {
  if (com < 1 || com > 4) return;
  EnsureInitialised();
  std::lock_guard<std::mutex> lock(MachineMutex());
  gModels.uarts[com - 1].attached = channel;
}

// Whether a COM port's UART has a channel on its line side.
bool PcSerialLineOpen(int com) {
  if (com < 1 || com > 4) return false;
  EnsureInitialised();
  std::lock_guard<std::mutex> lock(MachineMutex());
  return gModels.uarts[com - 1].channel != nullptr;
}

// Moves a UART to another address and IRQ.
void PcSerialConfigure(int com, uint16_t base, int irq) {
  if (com < 1 || com > 4 || irq < 0 || irq > 15 || irq == 2) return;
  EnsureInitialised();
  std::lock_guard<std::mutex> lock(MachineMutex());
  PicSetLine(gModels.uarts[com - 1].irq, false);
  gModels.driven = 0;
  gModels.uarts[com - 1].base = base;
  gModels.uarts[com - 1].irq = irq;
  UpdateIrqLines();
}

}  // namespace tamlex::platform::pc
