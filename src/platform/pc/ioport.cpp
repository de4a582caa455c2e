// The I/O port bus: routes each access to a test's bus when one is installed,
// otherwise to the device of the emulated machine that decodes the address.
// Addresses no device decodes read as FFh (a floating ISA bus) and ignore writes.
#include "platform/pc/ioport.h"

#include <atomic>
#include <mutex>

#include "platform/pc/machine.h"

namespace tamlex::platform::pc {

namespace {
std::atomic<const IoBus*> gBus{nullptr};
}  // namespace

// Reads a port from the installed bus or the machine.
uint8_t inb(uint16_t port) {
  if (const IoBus* bus = gBus.load()) return bus->in(port);
  UartModelBeforeIn(port);
  uint8_t value = 0xFF;
  {
    std::lock_guard<std::mutex> lock(MachineMutex());
    if (PicClaims(port)) {
      value = PicIn(port);
    } else if (UartModelClaims(port)) {
      value = UartModelIn(port);
    }
  }
  MachineDeliver();
  return value;
}

// Writes a port on the installed bus or the machine.
void outb(uint16_t port, uint8_t value) {
  if (const IoBus* bus = gBus.load()) {
    bus->out(port, value);
    return;
  }
  bool uart = false;
  {
    std::lock_guard<std::mutex> lock(MachineMutex());
    if (PicClaims(port)) {
      PicOut(port, value);
    } else if (UartModelClaims(port)) {
      UartModelOut(port, value);
      uart = true;
    }
  }
  if (uart) UartModelAfterOut();
  MachineDeliver();
}

// Installs or removes a test bus.
void IoSetBus(const IoBus* bus) { gBus.store(bus); }

}  // namespace tamlex::platform::pc
