// The PC's I/O port space as the program sees it. By default every access goes to
// the emulated machine (the two 8259 interrupt controllers and the four serial
// UARTs); a test can put a bus of its own in front of it to record accesses and
// script the values read.
#pragma once
#include <cstdint>

namespace tamlex::platform::pc {

// A replacement bus: both functions are called for every access while installed.
struct IoBus {
  uint8_t (*in)(uint16_t port);
  void (*out)(uint16_t port, uint8_t value);
};

// Reads one byte from an I/O port.
uint8_t inb(uint16_t port);
// Writes one byte to an I/O port.
void outb(uint16_t port, uint8_t value);

// Installs a bus in front of the machine (nullptr gives the machine back). The bus
// must outlive its installation.
void IoSetBus(const IoBus* bus);

}  // namespace tamlex::platform::pc
