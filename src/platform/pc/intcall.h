// Software interrupts as register-level calls. The program's DOS-era algorithms
// (multitasker detection, the FOSSIL calls, the cursor shape) run unchanged
// against the handlers installed here: on Linux they answer as a plain machine
// with no multitasker and a resident FOSSIL driver of our own; tests install
// others (DESQview, Windows, OS/2, a recording FOSSIL ...).
#pragma once
#include <cstdint>

namespace tamlex::platform::pc {

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;
  uint8_t al() const { return ax & 0xFF; }
  uint8_t ah() const { return ax >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t cl() const { return cx & 0xFF; }
  uint8_t ch() const { return cx >> 8; }
  void setAl(uint8_t v) { ax = (ax & 0xFF00) | v; }
  void setAh(uint8_t v) { ax = (ax & 0x00FF) | (v << 8); }
  void setBl(uint8_t v) { bx = (bx & 0xFF00) | v; }
  void setBh(uint8_t v) { bx = (bx & 0x00FF) | (v << 8); }
};

using IntHandler = void (*)(Registers& r);

void IntCall(uint8_t vector, Registers& r);
void IntSetHandler(uint8_t vector, IntHandler h);  // nullptr: the call does nothing
IntHandler IntGetHandler(uint8_t vector);
// Installs the Linux machine's handlers: 10h, 11h (video), 15h, 21h, 2Fh
// (no multitasker), 28h (idle: the time slice of the idle wait). Every other vector is
// empty, 14h included: a FOSSIL driver is there only once the serial layer
// installs one with IntSetHandler.
void IntResetHandlers();

// A small real-mode memory (1 MiB) so that far pointers in register calls
// (ES:DI buffers, the FOSSIL identity text) mean something. It is reserved at
// the first use and holds only the pages written; nullptr when the system
// cannot reserve it.
uint8_t* DosMemoryPtr(uint16_t segment, uint16_t offset);
// Allocates count bytes at a paragraph boundary; returns segment and offset
// (0000:0000 when conventional memory is used up or cannot be had). Reset by
// DosMemoryReset, which gives the memory back.
void DosMemoryAlloc(uint16_t count, uint16_t& segment, uint16_t& offset);
void DosMemoryReset();

}  // namespace tamlex::platform::pc
