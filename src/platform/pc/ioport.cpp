// The I/O port bus: routes each access to a test's bus when one is installed,
// otherwise to the device of the emulated machine that decodes the address.
// Addresses no device decodes read as FFh (a floating ISA bus) and ignore writes.
#include "platform/pc/ioport.h"

#include "platform/pc/machine.h"

namespace tamlex::platform::pc {

namespace {

const IoBus* gBus = nullptr;

// Takes the requests a UART access raised; the value read is handed back, so
// that the common access keeps nothing across a call.
[[gnu::noinline]] uint8_t DeliverAfter(uint8_t value) {
  MachineTakeRequests();
  return value;
}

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

// Reads a port from the installed bus or the machine; a request the read
// raised is taken right after it. The UARTs, which nearly every access is
// for, are asked first (they never decode the controllers' ports, nor any
// port while a test bus is installed). The UARTs' register model is flattened
// into the access, everything rare kept out of line.
[[gnu::flatten]] uint8_t inb(uint16_t port) {
  uint8_t value;
  if (!UartModelIn(port, value)) [[unlikely]] return OtherIn(port);
  if (MachineDeliveryDue()) [[unlikely]] return DeliverAfter(value);
  return value;
}

// Writes a port on the installed bus or the machine.
[[gnu::flatten]] void outb(uint16_t port, uint8_t value) {
  if (!UartModelOut(port, value)) [[unlikely]] {
    OtherOut(port, value);
    return;
  }
  MachineDeliver();
}

// Installs or removes a test bus.
void IoSetBus(const IoBus* bus) {
  gBus = bus;
  UartModelDecode(bus == nullptr);
}

}  // namespace tamlex::platform::pc
