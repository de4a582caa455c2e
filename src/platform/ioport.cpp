// The I/O port bus: routes each access to a test's bus when one is installed,
// otherwise to the device of the emulated machine that decodes the address.
// Addresses no device decodes read as FFh (a floating ISA bus) and ignore writes.
#include "platform/ioport.h"

#include <atomic>
#include <mutex>

#include "platform/machine.h"

namespace {
std::atomic<const IoBus*> gBus{nullptr};
}  // namespace

// Reads a port from the installed bus or the machine.
uint8_t inb(uint16_t port) {
  if (const IoBus* bus = gBus.load()) return bus->in(port);
  std::lock_guard<std::mutex> lock(MachineMutex());
  if (PicClaims(port)) return PicIn(port);
  if (UartModelClaims(port)) return UartModelIn(port);
  return 0xFF;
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
  MachineNotify();
  if (uart) UartModelAfterOut();
}

// Installs or removes a test bus.
void IoSetBus(const IoBus* bus) { gBus.store(bus); }
