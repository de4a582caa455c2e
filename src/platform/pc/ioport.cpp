// The I/O port bus. Every access is decoded by the UARTs first (UartModelIn
// and UartModelOut, flattened into inb and outb, since nearly every access is
// for a UART); what they do not decode comes to IoOtherIn and IoOtherOut
// here: a test's bus when one is installed (the UARTs then decode nothing, so
// the bus sees every access), a UART from 400h up, the interrupt controllers,
// or the floating ISA bus (FFh, writes ignored).
#include "platform/pc/ioport.h"

#include "platform/pc/machine.h"

namespace tamlex::platform::pc {

namespace {
const IoBus* gBus = nullptr;
}  // namespace

// A port the UARTs' table does not decode (while a test bus is installed, it
// decodes none): the bus, the controllers, a UART from 400h up or the
// floating bus. A write delivers the requests it raised.
[[gnu::noinline]] uint8_t IoOtherIn(uint16_t port) {
  if (gBus != nullptr) return gBus->in(port);
  uint8_t value = 0xFF;
  if (PicClaims(port)) {
    value = PicIn(port);
  } else {
    UartModelInFar(port, value);  // leaves FFh when no UART decodes the port
  }
  MachineDeliver();
  return value;
}
[[gnu::noinline, gnu::flatten]] void IoOtherOut(uint16_t port, uint8_t value) {
  if (gBus != nullptr) return gBus->out(port, value);
  if (PicClaims(port)) {
    PicOut(port, value);  // an end of interrupt after every interrupt
    MachineDeliver();
    return;
  }
  if (!UartModelOutFar(port, value)) MachineDeliver();
}

// Reads a port from the installed bus or the machine. The UARTs, which nearly
// every access is for, are asked first (they never decode the controllers'
// ports, nor any port while a test bus is installed); their register model is
// flattened into the access, everything rare kept out of line. A UART read
// only ever clears conditions, so it never raises a request: what a request
// passes for is taken after the write, the STI or the line event that raised
// it.
[[gnu::flatten]] uint8_t inb(uint16_t port) { return UartModelIn(port); }

// Writes a port on the installed bus or the machine; a request the write
// raised is taken right after it.
[[gnu::flatten]] void outb(uint16_t port, uint8_t value) { UartModelOut(port, value); }

// Installs or removes a test bus.
void IoSetBus(const IoBus* bus) {
  gBus = bus;
  UartModelDecode(bus == nullptr);
}

}  // namespace tamlex::platform::pc
