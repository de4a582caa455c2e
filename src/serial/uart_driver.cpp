// The built-in UART driver: four port slots with their receive and transmit
// rings, the interrupt handler that fills and empties the rings, and the port
// operations the door's port layer calls. Every change the main program makes to
// state the handler shares (rings, indices, status, the interrupt enable
// register, vectors and controller masks) happens with interrupts disabled.
//
// Where this driver goes beyond the 8250 it was written for:
// - A 16550 whose FIFOs were left on reports identification values with bits 6
//   and 7 set, and 0Ch for a character time-out. The handler looks only at the
//   low nibble, takes 0Ch as received data, and passes over any value it does not
//   act on instead of restarting its scan on it.
// - UartWaitSent also waits for the transmitter to empty (line status bit 6), so
//   the last character is on the line before the port is let go, and it gives up
//   once nothing has left the transmit path for kUartWaitSentStallMs.
// - Each slot keeps the interrupt enable value it found at open, so closing one
//   port restores that port's own register.
// - A ring size of 0 cannot hold a character; UartOpen refuses it.
#include "serial/uart_driver.h"

#include <new>

#include "base/ascii.h"
#include "base/reset.h"
#include "platform/dos/dosfile.h"
#include "platform/dos/program.h"
#include "platform/pc/ioport.h"
#include "platform/pc/pc.h"

using namespace tamlex::base;
using namespace tamlex::platform::dos;
using namespace tamlex::platform::pc;

namespace tamlex::serial {

namespace {

// UART registers, offsets from the base address.
enum : uint16_t {
  kData = 0,             // receive buffer / transmit holding (divisor low with DLAB)
  kInterruptEnable = 1,  // divisor high with DLAB
  kInterruptId = 2,
  kLineControl = 3,
  kModemControl = 4,
  kLineStatus = 5,
  kModemStatus = 6,
};

// Interrupt controller ports and commands.
enum : uint16_t { kMasterCommand = 0x20, kMasterMask = 0x21, kSlaveCommand = 0xA0, kSlaveMask = 0xA1 };
constexpr uint8_t kEndOfInterrupt = 0x20;

constexpr uint8_t kEnableReceiveLineModem = 0x0D;  // received data, line status, modem status
constexpr uint8_t kEnableTransmit = 0x02;          // transmit holding register empty
constexpr uint8_t kDtrRtsOut2 = 0x0B;
constexpr uint8_t kMcrDtrBit = 0x01;
constexpr uint8_t kDivisorLatch = 0x80;

struct PortTableEntry {
  uint16_t base;
  uint8_t irq;
};

constexpr PortTableEntry kPortTable[4] = {
    {0x3F8, 4},
    {0x2F8, 3},
    {0x3E8, 4},
    {0x2E8, 3},
};

struct PortSlot {
  uint16_t base = 0;
  uint8_t irq = 0;
  bool open = false;
  uint8_t savedInterruptEnable = 0;
  uint8_t* receiveRing = nullptr;
  uint16_t receiveSize = 0;
  uint16_t receiveIn = 0;
  uint16_t receiveOut = 0;
  uint8_t* transmitRing = nullptr;
  uint16_t transmitSize = 0;
  uint16_t transmitIn = 0;
  uint16_t transmitOut = 0;
  uint8_t status = kUartReceiveEmpty | kUartTransmitEmpty;
  uint32_t receiveLost = 0;  // characters dropped on a full receive ring
};

struct UartDriver {
  PortSlot slots[5];  // indexed by port number 1 to 4; 0 unused
  InterruptVector savedVectors[16] = {};
  bool slaveInUse = false;
  bool slaveHandlerInstalled = false;
};

UartDriver gUart;

// True for port numbers 1 to 4.
bool ValidPort(uint8_t port) { return port >= 1 && port <= kUartLastPort; }

// The slot of a port that is valid and open, or nullptr.
PortSlot* OpenSlot(uint8_t port) {
  if (!ValidPort(port) || !gUart.slots[port].open) return nullptr;
  return &gUart.slots[port];
}

// The vector that serves an IRQ.
uint8_t VectorForIrq(uint8_t irq) { return static_cast<uint8_t>(irq < 8 ? 8 + irq : 0x70 + irq - 8); }

// True when an open slot other than port uses the same IRQ.
bool IrqSharedWithOtherOpen(uint8_t port) {
  for (uint8_t p = 1; p <= 4; ++p) {
    if (p != port && gUart.slots[p].open && gUart.slots[p].irq == gUart.slots[port].irq) return true;
  }
  return false;
}

// Advances a ring index by one, wrapping at the size.
uint16_t Advance(uint16_t index, uint16_t size) {
  ++index;
  return index >= size ? 0 : index;
}

// Reads modem status, line status, receive buffer and identification so that no
// old condition stays pending.
void ReadClear(uint16_t base) {
  inb(base + kModemStatus);
  inb(base + kLineStatus);
  inb(base + kData);
  inb(base + kInterruptId);
}

// Empties the named rings; interrupts are already disabled.
void FlushSlot(PortSlot& s, char which) {
  const char w = UpperAscii(which);
  if (w == 'I' || w == 'B') {
    s.receiveIn = 0;
    s.receiveOut = 0;
    s.status = static_cast<uint8_t>((s.status | kUartReceiveEmpty) & ~kUartReceiveFull);
    ReadClear(s.base);
  }
  if (w == 'O' || w == 'B') {
    s.transmitIn = 0;
    s.transmitOut = 0;
    s.status = static_cast<uint8_t>((s.status | kUartTransmitEmpty) & ~kUartTransmitFull);
    inb(s.base + kInterruptId);
    inb(s.base + kModemStatus);
    inb(s.base + kLineStatus);
  }
}

// Writes the interrupt enable register with the transmit bit off and then back
// as it was, so that a pending transmit interrupt is raised again.
void RetriggerTransmit(const PortSlot& s) {
  const uint8_t ier = inb(s.base + kInterruptEnable);
  outb(s.base + kInterruptEnable, static_cast<uint8_t>(ier & ~kEnableTransmit));
  outb(s.base + kInterruptEnable, ier);
}

// Reads the modem status, then runs transmit interrupts exactly while the
// transmit ring holds characters.
void ModemStatusStep(const PortSlot& s) {
  inb(s.base + kModemStatus);
  const uint8_t ier = inb(s.base + kInterruptEnable);
  if (s.status & kUartTransmitEmpty) {
    outb(s.base + kInterruptEnable, static_cast<uint8_t>(ier & ~kEnableTransmit));
  } else {
    outb(s.base + kInterruptEnable, static_cast<uint8_t>(ier | kEnableTransmit));
  }
}

// A received character: into the ring unless the ring is full.
void ReceiveEvent(PortSlot& s) {
  const uint8_t ch = inb(s.base + kData);
  s.status &= static_cast<uint8_t>(~kUartReceiveEmpty);
  if (s.status & kUartReceiveFull) {
    ++s.receiveLost;
  } else {
    s.receiveIn = Advance(s.receiveIn, s.receiveSize);
    s.receiveRing[s.receiveIn] = ch;
    if (s.receiveIn == s.receiveOut) s.status |= kUartReceiveFull;
  }
  RetriggerTransmit(s);
}

// The holding register is free: send the next character when there is one.
void TransmitEvent(PortSlot& s) {
  if (!(s.status & kUartTransmitEmpty)) {
    s.transmitOut = Advance(s.transmitOut, s.transmitSize);
    outb(s.base + kData, s.transmitRing[s.transmitOut]);
    if (s.transmitOut == s.transmitIn) s.status |= kUartTransmitEmpty;
  }
  s.status &= static_cast<uint8_t>(~kUartTransmitFull);
  ModemStatusStep(s);
}

// Acts on one identification value; false when the value is not one it acts on.
bool HandleEvent(PortSlot& s, uint8_t id) {
  switch (id & 0x0F) {  // bits 6 and 7 only say that 16550 FIFOs are on
    case 0x04:
    case 0x0C:  // 16550 character time-out: data waits in the FIFO
      ReceiveEvent(s);
      return true;
    case 0x02:
      TransmitEvent(s);
      return true;
    case 0x00:
      ModemStatusStep(s);
      return true;
    case 0x06:
      inb(s.base + kLineStatus);
      RetriggerTransmit(s);
      return true;
    default:
      return false;
  }
}

// Status read with interrupts off, for the waiting loops.
uint8_t SnapshotStatus(const PortSlot& s) {
  disable();
  const uint8_t status = s.status;
  enable();
  return status;
}

}  // namespace

// Every slot closed and empty, with the addresses and IRQs of the port table.
void UartInit() {
  for (uint8_t p = 1; p <= 4; ++p) {
    PortSlot& s = gUart.slots[p];
    delete[] s.receiveRing;
    delete[] s.transmitRing;
    s = PortSlot{};
    s.base = kPortTable[p - 1].base;
    s.irq = kPortTable[p - 1].irq;
  }
  for (auto& v : gUart.savedVectors) v = nullptr;
  gUart.slaveInUse = false;
  gUart.slaveHandlerInstalled = false;
}

// Opens a slot: interrupts on, handler installed, IRQ unmasked, DTR/RTS/OUT2 on,
// rings allocated.
bool UartOpen(uint8_t port, uint16_t receiveSize, uint16_t transmitSize) {
  if (!ValidPort(port) || gUart.slots[port].open) return false;
  if (receiveSize == 0 || transmitSize == 0) return false;
  PortSlot& s = gUart.slots[port];
  disable();
  s.savedInterruptEnable = inb(s.base + kInterruptEnable);
  outb(s.base + kInterruptEnable, kEnableReceiveLineModem);
  ReadClear(s.base);
  gUart.slaveInUse = s.irq > 7;
  if (!IrqSharedWithOtherOpen(port)) {
    const uint8_t vector = VectorForIrq(s.irq);
    gUart.savedVectors[s.irq] = PcGetVector(vector);
    PcSetVector(vector, UartInterrupt);
    if (s.irq > 7) {
      outb(kMasterMask, static_cast<uint8_t>(inb(kMasterMask) & ~0x04));
      outb(kSlaveMask, static_cast<uint8_t>(inb(kSlaveMask) & ~(1u << (s.irq - 8))));
      gUart.slaveHandlerInstalled = true;
    } else {
      outb(kMasterMask, static_cast<uint8_t>(inb(kMasterMask) & ~(1u << s.irq)));
    }
  }
  outb(s.base + kModemControl, kDtrRtsOut2);
  s.receiveSize = receiveSize;
  s.transmitSize = transmitSize;
  s.receiveRing = new (std::nothrow) uint8_t[receiveSize];
  s.transmitRing = new (std::nothrow) uint8_t[transmitSize];
  if (s.receiveRing == nullptr || s.transmitRing == nullptr) {
    enable();
    RunTimeError(203, "heap");
  }
  s.open = true;
  enable();
  return true;
}

// Drops DTR on an open slot, which makes the modem hang the caller up; RTS and
// OUT2 stay as they are.
void UartHangUp(uint8_t port) {
  PortSlot* slot = OpenSlot(port);
  if (slot == nullptr) return;
  outb(slot->base + kModemControl, static_cast<uint8_t>(inb(slot->base + kModemControl) & ~kMcrDtrBit));
}

// Closes a slot: interrupt enable restored, IRQ masked and vector restored when
// no other slot needs them, rings released. DTR and RTS stay on.
void UartClose(uint8_t port) {
  PortSlot* slot = OpenSlot(port);
  if (slot == nullptr) return;
  PortSlot& s = *slot;
  disable();
  outb(s.base + kInterruptEnable, s.savedInterruptEnable);
  s.open = false;
  if (!IrqSharedWithOtherOpen(port)) {
    if (s.irq > 7) {
      outb(kSlaveMask, static_cast<uint8_t>(inb(kSlaveMask) | (1u << (s.irq - 8))));
    } else {
      outb(kMasterMask, static_cast<uint8_t>(inb(kMasterMask) | (1u << s.irq)));
    }
    PcSetVector(VectorForIrq(s.irq), gUart.savedVectors[s.irq]);
  }
  ReadClear(s.base);
  delete[] s.receiveRing;
  delete[] s.transmitRing;
  s.receiveRing = nullptr;
  s.transmitRing = nullptr;
  enable();
}

// Closes every open slot.
void UartCloseAll() {
  for (uint8_t p = 1; p <= 4; ++p) UartClose(p);
}

// 115200 divided by the speed (clamped to 300..115200), halves rounded up.
uint16_t UartDivisor(int32_t speed) {
  if (speed < 300) speed = 300;
  if (speed > 115200) speed = 115200;
  const double exact = 2304.0 / (static_cast<double>(speed) / 50.0);
  return static_cast<uint16_t>(exact + 0.5);
}

// Parity, stop and data bits as a line control value.
uint8_t UartLineControl(uint8_t dataBits, char parity, uint8_t stopBits) {
  uint8_t value = 0;
  switch (UpperAscii(parity)) {
    case 'E': value = 0x18; break;
    case 'O': value = 0x08; break;
    case 'M': value = 0x28; break;
    case 'S': value = 0x38; break;
    default: value = 0x00; break;
  }
  if (stopBits == 2) value |= 0x04;
  value |= (dataBits >= 5 && dataBits <= 8) ? static_cast<uint8_t>(dataBits - 5) : 0x03;
  return value;
}

// Programs speed and framing, empties both rings and acknowledges the controllers.
void UartSetLine(uint8_t port, int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits) {
  PortSlot* slot = OpenSlot(port);
  if (slot == nullptr) return;
  PortSlot& s = *slot;
  disable();
  const uint16_t divisor = UartDivisor(speed);
  const uint8_t lineControl = UartLineControl(dataBits, parity, stopBits);
  inb(s.base + kLineStatus);
  inb(s.base + kData);
  outb(s.base + kLineControl, lineControl);
  outb(s.base + kLineControl, static_cast<uint8_t>(inb(s.base + kLineControl) | kDivisorLatch));
  outb(s.base + kData, static_cast<uint8_t>(divisor & 0xFF));
  outb(s.base + kInterruptEnable, static_cast<uint8_t>(divisor >> 8));
  outb(s.base + kLineControl, static_cast<uint8_t>(inb(s.base + kLineControl) & ~kDivisorLatch));
  ReadClear(s.base);
  outb(s.base + kModemControl, kDtrRtsOut2);
  FlushSlot(s, 'B');
  outb(kMasterCommand, kEndOfInterrupt);
  if (gUart.slaveInUse) outb(kSlaveCommand, kEndOfInterrupt);
  enable();
}

// Empties the receive (I), transmit (O) or both (B) rings.
void UartFlush(uint8_t port, char which) {
  PortSlot* slot = OpenSlot(port);
  if (slot == nullptr) return;
  disable();
  FlushSlot(*slot, which);
  enable();
}

// Takes one character from the receive ring; 0 when it is empty.
uint8_t UartRead(uint8_t port) {
  PortSlot* slot = OpenSlot(port);
  if (slot == nullptr) return 0;
  PortSlot& s = *slot;
  disable();
  if (s.status & kUartReceiveEmpty) {
    enable();
    return 0;
  }
  s.receiveOut = Advance(s.receiveOut, s.receiveSize);
  const uint8_t ch = s.receiveRing[s.receiveOut];
  s.status &= static_cast<uint8_t>(~kUartReceiveFull);
  if (s.receiveOut == s.receiveIn) s.status |= kUartReceiveEmpty;
  enable();
  return ch;
}

// Puts one character into the transmit ring, waiting while it is full, and turns
// on the transmit interrupt.
void UartWrite(uint8_t port, uint8_t ch) {
  PortSlot* slot = OpenSlot(port);
  if (slot == nullptr) return;
  PortSlot& s = *slot;
  for (;;) {
    const uint64_t since = PcInterruptCount();
    if (!(SnapshotStatus(s) & kUartTransmitFull)) break;
    PcWaitForInterrupt(since, 50);
  }
  disable();
  s.transmitIn = Advance(s.transmitIn, s.transmitSize);
  s.transmitRing[s.transmitIn] = ch;
  if (s.transmitIn == s.transmitOut) s.status |= kUartTransmitFull;
  s.status &= static_cast<uint8_t>(~kUartTransmitEmpty);
  outb(s.base + kInterruptEnable, static_cast<uint8_t>(inb(s.base + kInterruptEnable) | kEnableTransmit));
  enable();
}

// Waits until the ring is empty, the transmit interrupt is off and the
// transmitter has emptied, or until nothing has moved for kUartWaitSentStallMs.
void UartWaitSent(uint8_t port) {
  PortSlot* slot = OpenSlot(port);
  if (slot == nullptr) return;
  PortSlot& s = *slot;
  uint64_t lastMove = ClockMs();
  uint16_t lastOut = 0;
  uint8_t lastLineStatus = 0;
  bool first = true;
  for (;;) {
    const uint64_t since = PcInterruptCount();
    disable();
    const uint8_t status = s.status;
    const uint16_t out = s.transmitOut;
    const uint8_t ier = inb(s.base + kInterruptEnable);
    const uint8_t lineStatus = inb(s.base + kLineStatus);
    enable();
    if ((status & kUartTransmitEmpty) && !(ier & kEnableTransmit) && (lineStatus & 0x40)) return;
    const uint8_t moved = lineStatus & 0x60;  // holding register and transmitter
    if (first || out != lastOut || moved != lastLineStatus) {
      lastMove = ClockMs();
      lastOut = out;
      lastLineStatus = moved;
      first = false;
    } else if (ClockMs() - lastMove >= kUartWaitSentStallMs) {
      return;
    }
    PcWaitForInterrupt(since, 10);
  }
}

// Modem status bit 7: data carrier detect.
bool UartCarrier(uint8_t port) {
  if (!ValidPort(port)) return false;
  return (inb(gUart.slots[port].base + kModemStatus) & 0x80) != 0;
}

// Modem status bit 4 (clear to send) is not set.
bool UartCtsLow(uint8_t port) {
  if (!ValidPort(port)) return false;
  return (inb(gUart.slots[port].base + kModemStatus) & 0x10) == 0;
}

// Line status bit 5 (transmit holding register empty) is not set.
bool UartTxBusy(uint8_t port) {
  if (!ValidPort(port)) return false;
  return (inb(gUart.slots[port].base + kLineStatus) & 0x20) == 0;
}

// The receive ring of an open port holds nothing (true for a closed port). An
// empty ring is looked at again once the line has caught up, so that a key the
// caller sent before the look is seen by it.
bool UartReceiveEmpty(uint8_t port) {
  PortSlot* slot = OpenSlot(port);
  if (slot == nullptr) return true;
  if (!(SnapshotStatus(*slot) & kUartReceiveEmpty)) return false;
  PcSerialCatchUp();
  return (SnapshotStatus(*slot) & kUartReceiveEmpty) != 0;
}

// The handler: serves every pending event of every open slot, lowest port first,
// then acknowledges the controllers.
void UartInterrupt() {
  uint8_t port = 1;
  while (port <= 4) {
    PortSlot& s = gUart.slots[port];
    if (!s.open) {
      ++port;
      continue;
    }
    const uint8_t id = inb(s.base + kInterruptId);
    if ((id & 0x01) == 0 && HandleEvent(s, id)) {
      port = 1;
    } else {
      ++port;
    }
  }
  outb(kMasterCommand, kEndOfInterrupt);
  if (gUart.slaveHandlerInstalled) outb(kSlaveCommand, kEndOfInterrupt);
}

// Status of a slot.
uint8_t UartStatus(uint8_t port) {
  if (!ValidPort(port)) return kUartReceiveEmpty | kUartTransmitEmpty;
  return SnapshotStatus(gUart.slots[port]);
}

// Characters lost on a full receive ring since UartInit.
uint32_t UartReceiveLost(uint8_t port) {
  if (!ValidPort(port)) return 0;
  disable();
  const uint32_t lost = gUart.slots[port].receiveLost;
  enable();
  return lost;
}

// Test and configuration hook: another address and IRQ for a slot.
void UartSetPortEntry(uint8_t port, uint16_t base, uint8_t irq) {
  if (!ValidPort(port) || irq > 15) return;
  gUart.slots[port].base = base;
  gUart.slots[port].irq = irq;
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kSerial, 0, UartCloseAll};
}  // namespace

}  // namespace tamlex::serial
