// The processor side of the emulated PC: the hardware interrupt vectors, the
// interrupt flag as a CPU lock, and the interrupt thread that acknowledges the
// controllers and runs the installed handlers (the model is described in pc.h).
#include "platform/pc/pc.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/dos/idle.h"
#include "platform/pc/ioport.h"
#include "platform/pc/machine.h"

using namespace tamlex::platform::dos;

namespace tamlex::platform::pc {

namespace {

struct Processor {
  std::array<std::atomic<InterruptVector>, 256> vectors{};
  std::mutex cpu;                          // held while interrupts are off
  std::atomic<std::thread::id> owner{};    // thread holding the CPU lock
  std::atomic<int> cpuWaiters{0};          // main-program threads in disable()
  std::atomic<uint64_t> cpuAcquires{0};
  std::atomic<uint64_t> handled{0};        // machine events so far
  std::mutex haltMutex;
  std::condition_variable haltCv;
  std::atomic<PcWaitHook> waitHook{nullptr};
  // Readable after an interrupt until the main program next disables
  // interrupts to look at what the handler left; the idle wait watches it, so
  // a key from the line wakes the door at once.
  int doorbell = -1;
  std::atomic<bool> doorbellRung{false};
};

struct InterruptThread {
  std::mutex machine;
  std::condition_variable wake;
  std::thread thread;
  bool running = false;
  bool stop = false;
};

Processor gCpu;
InterruptThread gIrq;
thread_local bool tInHandler = false;

// The vector that serves an IRQ.
uint8_t VectorForIrq(int irq) { return static_cast<uint8_t>(irq < 8 ? 8 + irq : 0x70 + irq - 8); }

// Runs the handler of an acknowledged IRQ; the calling thread holds the CPU lock.
void RunHandler(int irq) {
  tInHandler = true;
  if (InterruptVector handler = gCpu.vectors[VectorForIrq(irq)].load()) {
    handler();
  } else {
    std::lock_guard<std::mutex> lock(gIrq.machine);
    PicRejectStray(irq);
  }
  tInHandler = false;
  if (gCpu.doorbell >= 0 && !gCpu.doorbellRung.exchange(true)) {
    const uint64_t one = 1;
    ssize_t n = write(gCpu.doorbell, &one, sizeof one);
    (void)n;
  }
  MachineSignalEvent();
}

// Takes every request the controllers pass, one after another, on the calling
// thread, which holds the CPU lock.
void DeliverWithCpuHeld() {
  while (PicRequestPassing()) {
    int irq = -1;
    {
      std::lock_guard<std::mutex> lock(gIrq.machine);
      if (!gIrq.stop) irq = PicAcknowledge();
    }
    if (irq < 0) return;
    RunHandler(irq);
  }
}

// Gives a main program waiting in disable() its turn before the next interrupt,
// as a real processor runs at least one instruction after an IRET.
void LetMainProgramIn() {
  const uint64_t before = gCpu.cpuAcquires.load();
  while (gCpu.cpuWaiters.load() > 0 && gCpu.cpuAcquires.load() == before) {
    std::this_thread::yield();
  }
}

// Delivers on the calling thread when the CPU is free at once; otherwise the
// interrupt thread (or the main program's enable()) takes the request later.
void TryDeliverNow() {
  if (!PicRequestPassing()) return;
  if (!gCpu.cpu.try_lock()) {
    // Whoever holds the CPU may be past its last look at the controllers.
    std::lock_guard<std::mutex> lock(gIrq.machine);
    gIrq.wake.notify_one();
    return;
  }
  const std::thread::id self = std::this_thread::get_id();
  gCpu.owner.store(self);
  DeliverWithCpuHeld();
  gCpu.owner.store(std::thread::id{});
  gCpu.cpu.unlock();
  LetMainProgramIn();
}

// The interrupt thread: waits for a passed request, then for the interrupt flag.
// It is the deliverer of last resort; most requests are taken at once by the
// thread that raised them.
void InterruptThreadMain() {
  std::unique_lock<std::mutex> machine(gIrq.machine);
  while (!gIrq.stop) {
    if (!PicHasRequest()) {
      // Requests are normally taken by the thread that raised them; wake up now
      // and then in case one was left behind.
      gIrq.wake.wait_for(machine, std::chrono::milliseconds(200));
      continue;
    }
    machine.unlock();
    gCpu.cpu.lock();
    gCpu.owner.store(std::this_thread::get_id());
    DeliverWithCpuHeld();
    gCpu.owner.store(std::thread::id{});
    gCpu.cpu.unlock();
    LetMainProgramIn();
    machine.lock();
  }
}

}  // namespace

std::mutex& MachineMutex() { return gIrq.machine; }

// Counts a machine event and wakes the main program's waits.
void MachineSignalEvent() {
  {
    std::lock_guard<std::mutex> lock(gCpu.haltMutex);
    gCpu.handled.fetch_add(1);
  }
  gCpu.haltCv.notify_all();
}

// A line or register changed outside the main program's disabled sections: a
// request that passes now is taken at once on this thread, as a processor takes
// it right after the instruction that raised it.
void MachineDeliver() {
  if (tInHandler || gCpu.owner.load() == std::this_thread::get_id()) return;
  TryDeliverNow();
}

// Starts the interrupt thread once. The machine's threads are stopped before the
// process's static objects go away, whichever way the program ends through exit().
void MachineStartInterruptThread() {
  static const bool registered = [] { return std::atexit(PcReset) == 0; }();
  (void)registered;
  std::lock_guard<std::mutex> lock(gIrq.machine);
  if (gIrq.running) return;
  if (gCpu.doorbell < 0) {
    gCpu.doorbell = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    IdleWatchFd(gCpu.doorbell);
  }
  gIrq.stop = false;
  gIrq.running = true;
  gIrq.thread = std::thread(InterruptThreadMain);
}

// Reads a vector.
InterruptVector PcGetVector(uint8_t vector) { return gCpu.vectors[vector].load(); }

// Installs a vector.
void PcSetVector(uint8_t vector, InterruptVector handler) { gCpu.vectors[vector].store(handler); }

// CLI: takes the CPU lock unless this thread holds it already.
void disable() {
  if (gCpu.owner.load() == std::this_thread::get_id()) return;
  gCpu.cpuWaiters.fetch_add(1);
  gCpu.cpu.lock();
  gCpu.cpuWaiters.fetch_sub(1);
  gCpu.owner.store(std::this_thread::get_id());
  gCpu.cpuAcquires.fetch_add(1);
  if (gCpu.doorbellRung.exchange(false)) {
    uint64_t count = 0;
    ssize_t n = read(gCpu.doorbell, &count, sizeof count);
    (void)n;
  }
}

// STI: takes the requests that waited for the flag, then gives the CPU lock
// back (not from inside a handler).
void enable() {
  if (tInHandler || gCpu.owner.load() != std::this_thread::get_id()) return;
  DeliverWithCpuHeld();
  gCpu.owner.store(std::thread::id{});
  gCpu.cpu.unlock();
}

// Interrupt flag as the calling thread sees it.
bool PcInterruptsEnabled() { return gCpu.owner.load() != std::this_thread::get_id(); }

// Machine events so far.
uint64_t PcInterruptCount() { return gCpu.handled.load(); }

// HLT with a time limit.
bool PcWaitForInterrupt(uint64_t since, int maxMs) {
  if (PcWaitHook hook = gCpu.waitHook.load()) {
    hook(maxMs);
    return false;
  }
  std::unique_lock<std::mutex> lock(gCpu.haltMutex);
  return gCpu.haltCv.wait_for(lock, std::chrono::milliseconds(maxMs),
                              [since] { return gCpu.handled.load() != since; });
}

// Replaces the wait for tests.
void PcSetWaitHook(PcWaitHook hook) { gCpu.waitHook.store(hook); }

// Back to power-on.
void PcReset() {
  enable();
  // The interrupt thread goes first: a handler it is running must not see the
  // UARTs' registers change under it (a data-ready status read before the reset
  // and a receive buffer read after it).
  {
    std::lock_guard<std::mutex> lock(gIrq.machine);
    gIrq.stop = true;
  }
  gIrq.wake.notify_all();
  if (gIrq.thread.joinable()) gIrq.thread.join();
  UartModelReset();
  {
    std::lock_guard<std::mutex> lock(gIrq.machine);
    gIrq.running = false;
    gIrq.stop = false;
    PicReset();
  }
  if (gCpu.doorbell >= 0) {
    IdleUnwatchFd(gCpu.doorbell);
    close(gCpu.doorbell);
    gCpu.doorbell = -1;
    gCpu.doorbellRung.store(false);
  }
  for (auto& v : gCpu.vectors) v.store(nullptr);
  gCpu.waitHook.store(nullptr);
  IoSetBus(nullptr);
}

}  // namespace tamlex::platform::pc
