// The two 8259 interrupt controllers of an AT: the master at 20h/21h with IRQ 0
// to 7, the slave at A0h/A1h with IRQ 8 to 15, cascaded on the master's IRQ 2.
// They work in fully nested mode with edge-triggered inputs, as the BIOS programs
// them: a rising line sets its request bit, a request passes when it is unmasked
// and no request of equal or higher priority (lower number) is in service, and an
// end-of-interrupt clears an in-service bit. The lines' edges are kept as bits
// (machine.h) and taken into the request registers whenever the processor asks
// the controllers for a request or reads one, which is all that can see them.
// Known differences from the data sheet: the initialisation words (ICW1 to ICW4)
// are not decoded, since the controllers come up already programmed by the BIOS;
// a request whose line falls before it is acknowledged is simply withdrawn, where
// the real part would report a spurious IRQ 7.
#include <bit>
#include <cstdint>

#include "platform/pc/machine.h"

namespace tamlex::platform::pc {

IrqLines gIrqLines{.level = 0, .rose = 0};

namespace {

struct Pic8259 {
  uint8_t inService = 0;    // in-service register
  bool readInService = false;  // OCW3: a read of the command port gives ISR
};

// As the BIOS leaves them: the timer, keyboard and cascade unmasked on the
// master, the slave fully masked. The request and mask registers of both are
// one word each, as the lines are: the master's in the low byte, the slave's
// in the high.
struct PicPair {
  Pic8259 master;
  Pic8259 slave;
  uint16_t requests = 0;
  uint16_t masks = 0xFFF8;  // the interrupt mask registers (OCW1)
};

PicPair gPic;

uint8_t MasterMask() { return static_cast<uint8_t>(gPic.masks); }
uint8_t SlaveMask() { return static_cast<uint8_t>(gPic.masks >> 8); }

// Takes the lines' edges in: a line that rose since the last time sets its
// request, one that is low now has withdrawn it (a request is never held for
// a low line, so a line that did not change keeps its request as it was).
// Gives both request registers.
uint16_t TakeLinesIn() {
  const uint16_t requests = static_cast<uint16_t>((gPic.requests | gIrqLines.rose) & gIrqLines.level);
  gIrqLines.rose = 0;
  gPic.requests = requests;
  return requests;
}

// Number of the lowest set bit, or 8 when none is set.
int LowestBit(uint8_t bits) { return std::countr_zero(bits); }

// The input a controller would pass among its unmasked requests, or -1.
int BestRequest(const Pic8259& pic, uint8_t unmasked) {
  if (unmasked == 0) return -1;
  const int candidate = LowestBit(unmasked);
  return candidate < LowestBit(pic.inService) ? candidate : -1;
}

// The slave's output, seen by the master as a request on IRQ 2.
uint8_t CascadeInput(uint16_t requests) {
  const uint8_t unmasked = static_cast<uint8_t>((requests >> 8) & ~SlaveMask());
  return BestRequest(gPic.slave, unmasked) >= 0 ? 0x04 : 0x00;
}

// Notes a change of the controllers' state: whether a request passes is
// worked out when the processor next asks.
void UpdatePassing() { gMachineFlags.picAttention = true; }

// Command port write: end of interrupt or the read selection of OCW3.
void Command(Pic8259& pic, uint8_t value) {
  if (value == 0x20) {  // non-specific EOI, after every interrupt
    pic.inService = static_cast<uint8_t>(pic.inService & (pic.inService - 1));
    return;
  }
  if (value & 0x10) return;  // ICW1: initialisation is not modelled
  if ((value & 0x18) == 0x08) {  // OCW3
    if (value & 0x02) pic.readInService = (value & 0x01) != 0;
    return;
  }
  const uint8_t kind = value & 0xE0;
  if (kind == 0x20) {  // non-specific EOI: the highest priority in service
    int bit = LowestBit(pic.inService);
    if (bit < 8) pic.inService &= static_cast<uint8_t>(~(1u << bit));
  } else if (kind == 0x60) {  // specific EOI
    pic.inService &= static_cast<uint8_t>(~(1u << (value & 0x07)));
  }
}

}  // namespace

// Reads the mask, or the request or in-service register as OCW3 chose.
uint8_t PicIn(uint16_t port) {
  Pic8259& pic = port < 0xA0 ? gPic.master : gPic.slave;
  if (port & 1) return port < 0xA0 ? MasterMask() : SlaveMask();
  if (pic.readInService) return pic.inService;
  const uint16_t requests = TakeLinesIn();
  if (port >= 0xA0) return static_cast<uint8_t>(requests >> 8);
  return static_cast<uint8_t>(requests | CascadeInput(requests));
}

// Writes the mask or a command.
void PicOut(uint16_t port, uint8_t value) {
  Pic8259& pic = port < 0xA0 ? gPic.master : gPic.slave;
  if (port & 1) {
    gPic.masks = port < 0xA0 ? static_cast<uint16_t>((gPic.masks & 0xFF00) | value)
                             : static_cast<uint16_t>((gPic.masks & 0x00FF) | value << 8);
  } else {
    Command(pic, value);
  }
  UpdatePassing();
}

// The master's non-specific end of interrupt.
void PicMasterEndOfInterrupt() {
  Command(gPic.master, 0x20);
  UpdatePassing();
}

// Sets the level of one IRQ line.
void PicSetLine(int irq, bool level) {
  if (irq < 0 || irq > 15 || irq == 2) return;  // IRQ 2 is the cascade
  PicDriveLine(static_cast<uint16_t>(1u << irq), level);
}

// The interrupt acknowledge cycle: the request that passes now is marked in
// service and its IRQ number given; -1 when none passes, and then nothing
// needs the processor's attention until the controllers' state changes.
int PicTakeRequest() {
  const uint16_t unmasked = static_cast<uint16_t>(TakeLinesIn() & ~gPic.masks);
  // Mostly nothing unmasked is requested on either controller.
  if (unmasked == 0) {
    gMachineFlags.picAttention = false;
    return -1;
  }
  const uint8_t slave = static_cast<uint8_t>(unmasked >> 8);
  uint8_t master = static_cast<uint8_t>(unmasked);
  if (BestRequest(gPic.slave, slave) >= 0) master |= static_cast<uint8_t>(0x04 & ~MasterMask());  // the cascade
  const int m = BestRequest(gPic.master, master);
  if (m < 0) {
    gMachineFlags.picAttention = false;
    return -1;
  }
  gPic.master.inService |= static_cast<uint8_t>(1u << m);
  if (m != 2) {
    gPic.requests &= static_cast<uint16_t>(~(1u << m));
    return m;
  }
  const int s = LowestBit(slave);
  gPic.slave.inService |= static_cast<uint8_t>(1u << s);
  gPic.requests &= static_cast<uint16_t>(~(1u << (8 + s)));
  return 8 + s;
}

// Masks an IRQ and ends its service: what the BIOS does with a stray interrupt.
void PicRejectStray(int irq) {
  gPic.masks |= static_cast<uint16_t>(1u << irq);
  if (irq >= 8) Command(gPic.slave, 0x20);
  Command(gPic.master, 0x20);
  UpdatePassing();
}

// Power-on: every line low, nothing requested or in service.
void PicReset() {
  gPic = PicPair{};
  gIrqLines = IrqLines{};
  UpdatePassing();
}

}  // namespace tamlex::platform::pc
