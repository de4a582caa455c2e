// The processor side of the emulated PC: the hardware interrupt vectors, the
// interrupt flag, and the delivery of the requests the controllers pass (the
// model is described in pc.h).
#include "platform/pc/pc.h"

#include "base/reset.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/pc/ioport.h"
#include "platform/pc/machine.h"

using namespace tamlex::platform::dos;

namespace tamlex::platform::pc {

MachineFlags gMachineFlags{.picAttention = false, .cpu = kCpuFlag};

namespace {

struct Processor {
  InterruptVector vectors[256] = {};
  uint64_t events = 0;  // machine events so far
  PcWaitHook waitHook = nullptr;
};

Processor gCpu;

// The vector that serves an IRQ.
uint8_t VectorForIrq(int irq) { return static_cast<uint8_t>(irq < 8 ? 8 + irq : 0x70 + irq - 8); }

// Runs the handler of an acknowledged IRQ with the interrupt flag clear; it
// was set, and is again once the handler returns.
void RunHandler(int irq) {
  gMachineFlags.cpu = kCpuInHandler;
  if (InterruptVector handler = gCpu.vectors[VectorForIrq(irq)]) {
    handler();
  } else {
    PicRejectStray(irq);
  }
  gMachineFlags.cpu = kCpuFlag;
  MachineSignalEvent();
}

// True when PcWaitForInterrupt's event has come, or the door is to hang up.
bool EventAfter(void* since) {
  return gCpu.events != *static_cast<uint64_t*>(since) || ProgramHangupRequested();
}

}  // namespace

void MachineSignalEvent() { ++gCpu.events; }

// Takes every request that passes now, one after another, unless interrupts
// are held off or a handler is running.
void MachineTakeRequests() {
  while (gMachineFlags.cpu == kCpuFlag) {
    const int irq = PicTakeRequest();
    if (irq < 0) return;
    RunHandler(irq);
  }
}

InterruptVector PcGetVector(uint8_t vector) { return gCpu.vectors[vector]; }

void PcSetVector(uint8_t vector, InterruptVector handler) { gCpu.vectors[vector] = handler; }

// CLI.
void disable() { gMachineFlags.cpu = static_cast<uint8_t>(gMachineFlags.cpu & ~kCpuFlag); }

// STI: the flag is set and the requests that waited for it are taken.
void enable() {
  gMachineFlags.cpu = static_cast<uint8_t>(gMachineFlags.cpu | kCpuFlag);
  MachineDeliver();
}

// The interrupt flag as the running code sees it (clear inside a handler).
bool PcInterruptsEnabled() { return gMachineFlags.cpu == kCpuFlag; }

// Machine events so far.
uint64_t PcInterruptCount() { return gCpu.events; }

// HLT with a time limit: the idle wait serves the lines until an event.
bool PcWaitForInterrupt(uint64_t since, int maxMs) {
  if (gCpu.waitHook != nullptr) {
    gCpu.waitHook(maxMs);
    return false;
  }
  MachineDeliver();
  return IdleWaitUntil(EventAfter, &since, maxMs);
}

// Replaces the wait for tests.
void PcSetWaitHook(PcWaitHook hook) { gCpu.waitHook = hook; }

// Back to power-on.
void PcReset() {
  gMachineFlags.cpu = kCpuFlag;
  UartModelReset();
  PicReset();
  for (auto& v : gCpu.vectors) v = nullptr;
  gCpu.waitHook = nullptr;
  IoSetBus(nullptr);
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kPc, 1, PcReset};
}  // namespace

}  // namespace tamlex::platform::pc
