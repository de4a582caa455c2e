// Software interrupts dispatched to installed handlers, the Linux machine's own
// answers (a colour VGA PC with no DOS version and no multitasker), and a small
// real-mode memory for far pointers.
//
// The real-mode memory is reserved only when a far pointer is first used, as
// one anonymous mapping: the system gives it pages as they are first touched,
// so a door holds the few pages its FOSSIL calls use, not the whole
// megabyte, and a local session none at all.
#include "platform/pc/intcall.h"

#include <sys/mman.h>

#include "base/reset.h"
#include "platform/dos/idle.h"
#include "platform/local/screen.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;

namespace tamlex::platform::pc {

namespace {

constexpr size_t kDosMemorySize = 1u << 20;
constexpr uint16_t kFirstFreeSegment = 0x1000;
// Conventional memory ends at A000:0000; the bump allocator stays below it.
constexpr uint32_t kMemoryTopParagraph = 0xA000;

struct IntState {
  IntHandler handlers[256] = {};
  uint8_t* memory = nullptr;  // reserved at first use, zero until written
  uint32_t nextParagraph = kFirstFreeSegment;
};

IntState gInt;

// The real-mode memory, reserved on first use; nullptr when the system refuses.
uint8_t* Memory() {
  if (gInt.memory == nullptr) {
    void* m = mmap(nullptr, kDosMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m != MAP_FAILED) gInt.memory = static_cast<uint8_t*>(m);
  }
  return gInt.memory;
}

// INT 10h: the video BIOS of a colour EGA/VGA adapter.
void Video(Registers& r) {
  switch (r.ah()) {
    case 0x00:  // set mode
      ScreenSetVideoMode(r.al() & 0x7F);
      break;
    case 0x01:  // cursor shape
      ScreenSetCursorShape(r.ch(), r.cl());
      break;
    case 0x0F:  // get mode: AL mode, AH columns, BH page
      r.setAl(static_cast<uint8_t>(ScreenVideoMode()));
      r.setAh(kScreenCols);
      r.setBh(0);
      break;
    case 0x11:
      if (r.ax == 0x1130) {  // font information: 16 scan lines, 25 rows
        r.cx = 16;
        r.dx = (r.dx & 0xFF00) | (kScreenRows - 1);
      }
      break;
    case 0x12:
      if (r.bl() == 0x10) {  // EGA information: colour display, 256K
        r.setBl(0);
        r.setBh(0);
      }
      break;
    default:
      break;
  }
}

// INT 11h: the equipment word of a colour 80 x 25 machine.
void Equipment(Registers& r) { r.ax = 0x0020; }

// INT 15h: nothing answers (no DESQview).
void SystemServices(Registers&) {}

// INT 21h: no DOS version, no DESQview, no true version.
void Dos(Registers& r) {
  if (r.ah() == 0x30) {
    r.ax = 0;
  } else if (r.ax == 0x2B01) {
    r.setAl(0xFF);
  } else if (r.ax == 0x3306) {
    r.bx = 0;
  }
}

// INT 28h: the DOS idle call gives the time slice back: the program sleeps
// until input comes, or as long as the wait it is part of allows.
void DosIdle(Registers&) { IdleTimeSlice(); }

// INT 2Fh: no Windows; the time-slice release still sleeps like the idle call.
void Multiplex(Registers& r) {
  if (r.ax == 0x1600) {
    r.setAl(0x00);
  } else if (r.ax == 0x1680) {
    IdleTimeSlice();
    r.setAl(0x00);
  }
}

}  // namespace

// Calls the handler of vector; without one the registers come back unchanged.
void IntCall(uint8_t vector, Registers& r) {
  IntHandler h = gInt.handlers[vector];
  if (h != nullptr) h(r);
}

void IntSetHandler(uint8_t vector, IntHandler h) { gInt.handlers[vector] = h; }

IntHandler IntGetHandler(uint8_t vector) { return gInt.handlers[vector]; }

// Installs the Linux machine: every other vector, 14h included, has no handler
// until a driver installs one.
void IntResetHandlers() {
  for (IntHandler& h : gInt.handlers) h = nullptr;
  gInt.handlers[0x10] = Video;
  gInt.handlers[0x11] = Equipment;
  gInt.handlers[0x15] = SystemServices;
  gInt.handlers[0x21] = Dos;
  gInt.handlers[0x28] = DosIdle;
  gInt.handlers[0x2F] = Multiplex;
}

// The byte at segment:offset (addresses wrap at 1 MiB as on an 8086); nullptr
// when the memory could not be reserved.
uint8_t* DosMemoryPtr(uint16_t segment, uint16_t offset) {
  uint32_t linear = ((static_cast<uint32_t>(segment) << 4) + offset) & (kDosMemorySize - 1);
  uint8_t* memory = Memory();
  return memory == nullptr ? nullptr : memory + linear;
}

// Hands out count bytes at a paragraph boundary, offset 0. When conventional
// memory is used up (or cannot be had) the result is 0000:0000.
void DosMemoryAlloc(uint16_t count, uint16_t& segment, uint16_t& offset) {
  uint32_t paragraphs = (static_cast<uint32_t>(count) + 15u) / 16u;
  if (paragraphs == 0) paragraphs = 1;
  offset = 0;
  if (Memory() == nullptr || gInt.nextParagraph + paragraphs > kMemoryTopParagraph) {
    segment = 0;
    return;
  }
  segment = static_cast<uint16_t>(gInt.nextParagraph);
  gInt.nextParagraph += paragraphs;
}

// Clears the memory and the allocator: the pages go back to the system, and
// the next use starts from zero-filled memory again.
void DosMemoryReset() {
  if (gInt.memory != nullptr) munmap(gInt.memory, kDosMemorySize);
  gInt.memory = nullptr;
  gInt.nextParagraph = kFirstFreeSegment;
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kPc, 0, [] {
  IntResetHandlers();
  DosMemoryReset();
}};
}  // namespace

}  // namespace tamlex::platform::pc
