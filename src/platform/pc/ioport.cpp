// The I/O port bus: routes each access to a test's bus when one is installed,
// otherwise to the device of the emulated machine that decodes the address.
// Addresses no device decodes read as FFh (a floating ISA bus) and ignore writes.
#include "platform/pc/ioport.h"

#include "platform/pc/machine.h"

namespace tamlex::platform::pc {

namespace {

const IoBus* gBus = nullptr;

// A port the UARTs' table does not decode (while a test bus is installed, it
// decodes none): the bus, a UART further up, the controllers or the
// floating bus.
[[gnu::noinline]] uint8_t OtherIn(uint16_t port) {
  if (gBus != nullptr) return gBus->in(port);
  uint8_t value = 0xFF;
  if (!UartModelInFar(port, value)) value = PicClaims(port) ? PicIn(port) : 0xFF;
  MachineDeliver();
  return value;
}
[[gnu::noinline]] void OtherOut(uint16_t port, uint8_t value) {
  if (gBus != nullptr) {
    gBus->out(port, value);
    return;
  }
  if (!UartModelOutFar(port, value) && PicClaims(port)) PicOut(port, value);
  MachineDeliver();
}

}  // namespace

// Reads a port from the installed bus or the machine. The UARTs, which nearly
// every access is for, are asked first (they never decode the controllers'
// ports, nor any port while a test bus is installed); their register model is
// flattened into the access, everything rare kept out of line. A UART read
// only ever clears conditions, so it never raises a request: what a request
// passes for is taken after the write, the STI or the line event that raised
// it.
[[gnu::flatten]] uint8_t inb(uint16_t port) {
  uint8_t value;
  if (!UartModelIn(port, value)) [[unlikely]] return OtherIn(port);
  return value;
}

// Writes a port on the installed bus or the machine; a request the write
// raised is taken right after it. The controllers' command ports (an end of
// interrupt after every interrupt) come next to the UARTs.
[[gnu::flatten]] void outb(uint16_t port, uint8_t value) {
  if (UartModelOut(port, value)) [[likely]] {
    MachineDeliver();
    return;
  }
  if (PicClaims(port) && gBus == nullptr) {
    PicOut(port, value);
    MachineDeliver();
    return;
  }
  OtherOut(port, value);
}

// Installs or removes a test bus.
void IoSetBus(const IoBus* bus) {
  gBus = bus;
  UartModelDecode(bus == nullptr);
}

}  // namespace tamlex::platform::pc
