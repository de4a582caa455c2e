// The I/O port bus: routes each access to a test's bus when one is installed,
// otherwise to the device of the emulated machine that decodes the address.
// Addresses no device decodes read as FFh (a floating ISA bus) and ignore writes.
#include "platform/pc/ioport.h"

#include "platform/pc/machine.h"

namespace tamlex::platform::pc {

namespace {
const IoBus* gBus = nullptr;

// A port no UART decodes: the controllers' or the floating bus.
[[gnu::noinline]] uint8_t OtherIn(uint16_t port) { return PicClaims(port) ? PicIn(port) : 0xFF; }
[[gnu::noinline]] void OtherOut(uint16_t port, uint8_t value) {
  if (PicClaims(port)) PicOut(port, value);
}

}  // namespace

// Reads a port from the installed bus or the machine; a request the read
// raised is taken right after it. The UARTs, which nearly every access is
// for, are asked first (they never decode the controllers' ports).
uint8_t inb(uint16_t port) {
  if (gBus != nullptr) [[unlikely]] return gBus->in(port);
  uint8_t value;
  if (!UartModelIn(port, value)) [[unlikely]] value = OtherIn(port);
  MachineDeliver();
  return value;
}

// Writes a port on the installed bus or the machine.
void outb(uint16_t port, uint8_t value) {
  if (gBus != nullptr) [[unlikely]] {
    gBus->out(port, value);
    return;
  }
  if (!UartModelOut(port, value)) OtherOut(port, value);
  MachineDeliver();
}

// Installs or removes a test bus.
void IoSetBus(const IoBus* bus) { gBus = bus; }

}  // namespace tamlex::platform::pc
