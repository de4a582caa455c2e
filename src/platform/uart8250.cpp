// The four 8250/16450 UARTs of the emulated PC (COM1 3F8h IRQ 4, COM2 2F8h IRQ 3,
// COM3 3E8h IRQ 4, COM4 2E8h IRQ 3) and their line side. The registers behave as
// the 8250 data sheet gives them: receive buffer and transmit holding register,
// interrupt enable, identification with the 8250's priorities (line status,
// received data, transmit holding register empty, modem status), line control
// with the divisor latch, modem control, line status, modem status with its
// change bits, scratch. The interrupt output reaches the controller while an
// enabled condition is pending and OUT2 is on.
//
// The line is a channel. It is opened when the program raises DTR and OUT2.
// Bytes then move between it and the registers: one received byte enters the
// receive buffer each time the buffer is empty (the rest wait in the channel,
// so a slow handler drops nothing before the driver's ring), a byte written to
// the holding register leaves as soon as the channel takes it, and DCD and CTS
// follow the channel's carrier and flow state (DSR is on while a channel is
// open). The divisor sets the channel's speed when the divisor latch is closed.
// The moving is done by the UART's line thread, and also by the program's own
// thread when it writes the holding register or reads a status register, so a
// door that polls its port sees the line without waiting for another thread to
// wake; a service lock lets only one of them at the channel at a time, and the
// line thread stands back from the channel while the program keeps doing it.
//
// Known differences from the data sheet: loopback (MCR bit 4) is not modelled;
// the line never reports overrun, parity, framing or break errors; a write to the
// FIFO control register with bit 0 set turns on the identification bits 6 and 7
// as on a 16550 with FIFOs on, and received data is then reported as the
// character time-out (0Ch), but the FIFOs themselves stay one byte deep. Without
// a channel (none bound to the port) sent bytes vanish at once and DCD stays off.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/channel.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

enum : uint8_t {
  kLsrDataReady = 0x01,
  kLsrErrors = 0x1E,
  kLsrHoldingEmpty = 0x20,
  kLsrTransmitterEmpty = 0x40,
  kMsrDeltas = 0x0F,
  kMsrCts = 0x10,
  kMsrDsr = 0x20,
  kMsrDcd = 0x80,
  kMcrDtr = 0x01,
  kMcrOut2 = 0x08,
  kLcrDivisorLatch = 0x80,
};

struct Uart8250 {
  uint16_t base = 0;
  int com = 0;
  int irq = 0;
  uint8_t rbr = 0, thr = 0, ier = 0, lcr = 0, mcr = 0, scr = 0;
  uint8_t lsr = kLsrHoldingEmpty | kLsrTransmitterEmpty;
  uint8_t msr = 0;
  uint8_t dll = 0x0C, dlm = 0;
  bool holdingEmptyPending = false;  // the transmit interrupt condition
  bool fifoBits = false;
  bool divisorChanged = false;
  bool speedDue = false;  // the line thread applies the divisor
  bool openDue = false;
  bool hangupDue = false;
  // Line side. The service lock is held by whichever thread moves bytes
  // between the channel and the registers (the line thread, or the program's
  // thread when it looks at the UART's status), so the channel sees one caller
  // at a time.
  std::mutex service;
  Channel* attached = nullptr;
  Channel* channel = nullptr;
  std::thread line;
  bool stop = false;
  bool sleeping = false;
  bool kicked = false;  // something changed since the line thread last looked
  // When the program's thread last moved bytes itself (steady clock, ms). While
  // it keeps doing so the line thread stands back instead of racing it.
  std::atomic<int64_t> programServiceMs{-1000000};
  bool lineFull = false;  // the channel did not take the last byte
  bool inboundWaiting = false;  // received bytes wait in `inbound` for the buffer
  int64_t linesCheckedMs = -1;  // when carrier and CTS were last asked for
  std::atomic<int64_t> statusServiceUs{-1000000};  // when a status read last looked at the line
  bool lineCarrier = false;
  bool lineCts = false;
  int wakeFd = -1;
  uint8_t inbound[512] = {};
  size_t inboundPos = 0, inboundLen = 0;
};

struct UartModels {
  Uart8250 uarts[4];
  uint16_t driven = 0;  // IRQ lines the UARTs have set at least once
  uint16_t levels = 0;  // and the level each was last set to
};

UartModels gModels;
thread_local bool tServicing = false;
thread_local const Uart8250* tLineOf = nullptr;  // the UART whose line thread this is

constexpr int64_t kProgramActiveMs = 100;

// Milliseconds of the steady clock (the machine's own time, not the program's).
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Microseconds of the steady clock.
int64_t SteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int64_t kStatusServiceUs = 100;

// True while the program's thread has moved this line's bytes lately.
bool ProgramActive(const Uart8250& u) { return SteadyMs() - u.programServiceMs.load() < kProgramActiveMs; }

// Power-on registers at the standard addresses; the line side untouched.
void InitRegisters(Uart8250& u, int com) {
  static constexpr uint16_t kBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  static constexpr int kIrq[4] = {4, 3, 4, 3};
  u.base = kBase[com - 1];
  u.com = com;
  u.irq = kIrq[com - 1];
  u.rbr = u.thr = u.ier = u.lcr = u.mcr = u.scr = 0;
  u.lsr = kLsrHoldingEmpty | kLsrTransmitterEmpty;
  u.msr = 0;
  u.dll = 0x0C;
  u.dlm = 0;
  u.holdingEmptyPending = false;
  u.fifoBits = false;
  u.divisorChanged = u.speedDue = u.openDue = u.hangupDue = false;
  u.inboundPos = u.inboundLen = 0;
}

// Sets up the register models once.
bool EnsureInitialised() {
  static const bool done = [] {
    for (int i = 0; i < 4; ++i) InitRegisters(gModels.uarts[i], i + 1);
    return true;
  }();
  return done;
}

// The UART whose eight registers include port, or nullptr.
Uart8250* Decode(uint16_t port) {
  EnsureInitialised();
  for (auto& u : gModels.uarts) {
    if (port >= u.base && port < u.base + 8) return &u;
  }
  return nullptr;
}

// The identification value: the highest-priority enabled pending condition.
uint8_t Identify(const Uart8250& u) {
  uint8_t id = 0x01;
  if ((u.ier & 0x04) && (u.lsr & kLsrErrors)) {
    id = 0x06;
  } else if ((u.ier & 0x01) && (u.lsr & kLsrDataReady)) {
    id = u.fifoBits ? 0x0C : 0x04;
  } else if ((u.ier & 0x02) && u.holdingEmptyPending) {
    id = 0x02;
  } else if ((u.ier & 0x08) && (u.msr & kMsrDeltas)) {
    id = 0x00;
  }
  return u.fifoBits ? static_cast<uint8_t>(id | 0xC0) : id;
}

// Drives the IRQ lines from every UART's interrupt output (wired OR per IRQ);
// the controllers hear only changes.
void UpdateIrqLines() {
  bool level[16] = {};
  bool used[16] = {};
  for (const auto& u : gModels.uarts) {
    used[u.irq] = true;
    if ((u.mcr & kMcrOut2) && !(Identify(u) & 0x01)) level[u.irq] = true;
  }
  for (int irq = 0; irq < 16; ++irq) {
    if (!used[irq]) continue;
    const bool known = gModels.driven & (1u << irq);
    const bool was = gModels.levels & (1u << irq);
    if (known && was == level[irq]) continue;
    PicSetLine(irq, level[irq]);
    gModels.driven |= static_cast<uint16_t>(1u << irq);
    gModels.levels = static_cast<uint16_t>(level[irq] ? (gModels.levels | (1u << irq)) : (gModels.levels & ~(1u << irq)));
  }
}

// Tells the line thread to look again, waking it when it sleeps (unless the
// program's thread is moving the bytes itself and will see the change first;
// a burst already read from the channel is always fed by the line thread).
void WakeLine(Uart8250& u) {
  u.kicked = true;
  if (u.sleeping && u.wakeFd >= 0 && (u.stop || u.inboundWaiting || !ProgramActive(u))) {
    uint64_t one = 1;
    ssize_t n = write(u.wakeFd, &one, sizeof one);
    (void)n;
    u.sleeping = false;
  }
}

// Sets DCD, CTS and DSR, with their change bits; true when one changed.
bool SetModemLines(Uart8250& u, bool carrier, bool cts, bool dsr) {
  uint8_t now = static_cast<uint8_t>((carrier ? kMsrDcd : 0) | (cts ? kMsrCts : 0) | (dsr ? kMsrDsr : 0));
  uint8_t changed = static_cast<uint8_t>((u.msr ^ now) & (kMsrDcd | kMsrCts | kMsrDsr));
  uint8_t deltas = u.msr & kMsrDeltas;
  if (changed & kMsrCts) deltas |= 0x01;
  if (changed & kMsrDsr) deltas |= 0x02;
  if (changed & kMsrDcd) deltas |= 0x08;
  u.msr = static_cast<uint8_t>(now | deltas);
  return changed != 0;
}

// The holding register's byte has left: the holding register is free again.
void HoldingRegisterSent(Uart8250& u) {
  u.lsr |= kLsrHoldingEmpty | kLsrTransmitterEmpty;
  u.holdingEmptyPending = true;
}

// One pass of the line thread with the machine lock held by `lock`. Returns
// whether it moved something (and should look again at once); waitEvents gets
// what to wait for on the channel's descriptor before the next pass.
bool LinePass(Uart8250& u, std::unique_lock<std::mutex>& lock, short& waitEvents) {
  Channel* c = u.channel;
  u.kicked = false;
  const bool wantByte = !(u.lsr & kLsrDataReady);
  const bool haveByte = !(u.lsr & kLsrHoldingEmpty);
  const uint8_t out = u.thr;
  const bool speedDue = u.speedDue;
  const unsigned divisor = static_cast<unsigned>(u.dlm << 8 | u.dll);
  u.speedDue = false;
  lock.unlock();
  if (speedDue) ChannelSetSpeed(c, 115200L / (divisor == 0 ? 1 : divisor));
  // The modem lines are asked for at most once a millisecond: a status read in
  // a tight loop would otherwise cost two system calls each time.
  const int64_t now = SteadyMs();
  if (now != u.linesCheckedMs) {
    u.linesCheckedMs = now;
    u.lineCarrier = ChannelCarrier(c);
    u.lineCts = ChannelClearToSend(c);
  }
  const bool carrier = u.lineCarrier;
  const bool cts = u.lineCts;
  bool received = false;
  uint8_t in = 0;
  if (wantByte) {
    if (u.inboundPos == u.inboundLen) {
      u.inboundLen = ChannelRead(c, u.inbound, sizeof u.inbound);
      u.inboundPos = 0;
    }
    if (u.inboundPos < u.inboundLen) {
      in = u.inbound[u.inboundPos++];
      received = true;
    }
  }
  bool sent = false;
  bool blocked = false;
  if (haveByte) {
    sent = ChannelWrite(c, &out, 1) == 1;
    // A UART shifts its byte out whether anyone listens or not: on a line
    // without carrier the byte is gone; with carrier the line is only full.
    if (!sent && !carrier) sent = true;
    blocked = !sent;
  }
  // Without carrier the descriptor may report a hangup for ever: not watched.
  // A line that is full is retried soon (the descriptor the channel gives is
  // its input side, which need not be the one written).
  waitEvents = 0;
  if (carrier && !received && wantByte) waitEvents |= POLLIN;
  const bool inboundWaiting = u.inboundPos < u.inboundLen;
  lock.lock();
  u.lineFull = blocked;
  u.inboundWaiting = inboundWaiting;
  const bool linesChanged = SetModemLines(u, carrier, cts, true);
  if (received) {
    u.rbr = in;
    u.lsr |= kLsrDataReady;
  }
  if (sent) HoldingRegisterSent(u);
  UpdateIrqLines();
  if (received || sent || linesChanged) MachineSignalEvent();
  return received || sent;
}

// One pass under the service lock; the machine lock is held on entry and exit.
bool ServicedPass(Uart8250& u, std::unique_lock<std::mutex>& lock, short& events) {
  lock.unlock();
  std::lock_guard<std::mutex> service(u.service);
  tServicing = true;
  lock.lock();
  bool moved = false;
  events = 0;
  if (u.channel != nullptr) moved = LinePass(u, lock, events);
  tServicing = false;
  return moved;
}

// Moves bytes on the program's thread when the line is free at once: a status
// read or a byte written then sees the line as it is now, without waiting for
// the line thread to wake. A status read polled in a tight loop looks at the
// line at most every kStatusServiceUs; a written byte always goes at once.
void ServiceNow(Uart8250& u, bool statusRead) {
  if (tServicing) return;
  if (statusRead) {
    const int64_t now = SteadyUs();
    if (now - u.statusServiceUs.load() < kStatusServiceUs) return;
    u.statusServiceUs.store(now);
  }
  std::unique_lock<std::mutex> service(u.service, std::try_to_lock);
  if (!service.owns_lock()) return;
  if (tLineOf != &u) u.programServiceMs.store(SteadyMs());
  tServicing = true;
  {
    std::unique_lock<std::mutex> lock(MachineMutex());
    short events = 0;
    if (u.channel != nullptr && !u.stop) LinePass(u, lock, events);
  }
  tServicing = false;
  MachineDeliver();
}

// The line thread of one UART.
void LineThreadMain(Uart8250* u) {
  tLineOf = u;
  std::unique_lock<std::mutex> lock(MachineMutex());
  while (!u->stop) {
    short events = 0;
    const bool moved = ServicedPass(*u, lock, events);
    lock.unlock();
    MachineDeliver();
    lock.lock();
    if (moved || u->stop || u->kicked) continue;
    u->sleeping = true;
    const int fd = ChannelPollFd(u->channel);
    const bool lineFull = u->lineFull;
    lock.unlock();
    pollfd fds[2] = {{u->wakeFd, POLLIN, 0}, {fd, events, 0}};
    // Memory channels have no descriptor: look again soon. Carrier and CTS of
    // a tty are seen only when asked, so a line with a descriptor is rechecked
    // now and then as well. While the program moves the bytes itself the
    // descriptor is left to it until it stops.
    const bool programActive = ProgramActive(*u);
    const int count = (fd >= 0 && events != 0 && !programActive) ? 2 : 1;
    int timeoutMs = (fd < 0 || lineFull) ? 1 : 50;
    if (programActive && fd >= 0) timeoutMs = static_cast<int>(kProgramActiveMs);
    poll(fds, count, timeoutMs);
    if (fds[0].revents & POLLIN) {
      uint64_t n = 0;
      ssize_t got = read(u->wakeFd, &n, sizeof n);
      (void)got;
    }
    lock.lock();
    u->sleeping = false;
  }
}

// Stops the line thread and lets go of the channel (machine lock not held).
void StopLine(Uart8250& u) {
  {
    std::lock_guard<std::mutex> lock(MachineMutex());
    u.stop = true;
    u.sleeping = true;
    WakeLine(u);
  }
  if (u.line.joinable()) u.line.join();
  std::lock_guard<std::mutex> lock(MachineMutex());
  if (u.channel != nullptr && u.channel != u.attached) ChannelClose(u.channel);
  u.channel = nullptr;
  if (u.wakeFd >= 0) close(u.wakeFd);
  u.wakeFd = -1;
  u.stop = false;
  u.sleeping = false;
  u.inboundPos = u.inboundLen = 0;
  u.linesCheckedMs = -1;
  SetModemLines(u, false, false, false);
  UpdateIrqLines();
}

// Opens the line of a UART whose DTR and OUT2 just came on.
void OpenLine(Uart8250& u) {
  Channel* c = u.attached;
  if (c == nullptr) {
    std::string reason;
    c = ChannelOpenForPort(u.com, reason);
  }
  if (c == nullptr) return;
  const bool carrier = ChannelCarrier(c);
  const bool cts = ChannelClearToSend(c);
  {
    std::lock_guard<std::mutex> lock(MachineMutex());
    u.channel = c;
    u.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    u.speedDue = true;
    SetModemLines(u, carrier, cts, true);
    UpdateIrqLines();
    u.line = std::thread(LineThreadMain, &u);
  }
}

}  // namespace

// The eight ports of each UART.
bool UartModelClaims(uint16_t port) { return Decode(port) != nullptr; }

// Register reads, with their side effects (data ready, errors, change bits and
// the transmit condition cleared by reading them).
uint8_t UartModelIn(uint16_t port) {
  Uart8250& u = *Decode(port);
  uint8_t value = 0xFF;
  switch (port - u.base) {
    case 0:
      if (u.lcr & kLcrDivisorLatch) {
        value = u.dll;
      } else {
        value = u.rbr;
        u.lsr &= static_cast<uint8_t>(~kLsrDataReady);
        WakeLine(u);
      }
      break;
    case 1: value = (u.lcr & kLcrDivisorLatch) ? u.dlm : u.ier; break;
    case 2:
      value = Identify(u);
      if ((value & 0x0F) == 0x02) u.holdingEmptyPending = false;
      break;
    case 3: value = u.lcr; break;
    case 4: value = u.mcr; break;
    case 5:
      value = u.lsr;
      u.lsr &= static_cast<uint8_t>(~kLsrErrors);
      break;
    case 6:
      value = u.msr;
      u.msr &= static_cast<uint8_t>(~kMsrDeltas);
      break;
    default: value = u.scr; break;
  }
  UpdateIrqLines();
  return value;
}

// Register writes.
void UartModelOut(uint16_t port, uint8_t value) {
  Uart8250& u = *Decode(port);
  switch (port - u.base) {
    case 0:
      if (u.lcr & kLcrDivisorLatch) {
        u.dll = value;
        u.divisorChanged = true;
      } else {
        u.thr = value;
        u.lsr &= static_cast<uint8_t>(~(kLsrHoldingEmpty | kLsrTransmitterEmpty));
        u.holdingEmptyPending = false;
        if (u.channel == nullptr) {
          HoldingRegisterSent(u);  // no line: the byte is gone at once
        } else {
          WakeLine(u);
        }
      }
      break;
    case 1:
      if (u.lcr & kLcrDivisorLatch) {
        u.dlm = value;
        u.divisorChanged = true;
      } else {
        // Enabling the transmit interrupt while the holding register is empty
        // raises it at once, which is what lets a driver start sending.
        if ((value & 0x02) && (u.lsr & kLsrHoldingEmpty)) u.holdingEmptyPending = true;
        u.ier = value & 0x0F;
      }
      break;
    case 2: u.fifoBits = (value & 0x01) != 0; break;
    case 3:
      if ((u.lcr & kLcrDivisorLatch) && !(value & kLcrDivisorLatch) && u.divisorChanged) {
        u.divisorChanged = false;
        u.speedDue = true;
        WakeLine(u);
      }
      u.lcr = value;
      break;
    case 4: {
      const uint8_t was = u.mcr;
      u.mcr = value & 0x1F;
      const bool up = (u.mcr & (kMcrDtr | kMcrOut2)) == (kMcrDtr | kMcrOut2);
      const bool wasUp = (was & (kMcrDtr | kMcrOut2)) == (kMcrDtr | kMcrOut2);
      if (up && !wasUp && u.channel == nullptr) u.openDue = true;
      if ((was & kMcrDtr) && !(u.mcr & kMcrDtr) && u.channel != nullptr) u.hangupDue = true;
      break;
    }
    case 5:
    case 6: break;  // status registers are read-only here
    default: u.scr = value; break;
  }
  UpdateIrqLines();
}

// Opens or hangs up lines that a modem control write asked for.
void UartModelAfterOut() {
  MachineStartInterruptThread();
  for (auto& u : gModels.uarts) {
    bool open = false;
    bool hangup = false;
    {
      std::lock_guard<std::mutex> lock(MachineMutex());
      open = u.openDue;
      hangup = u.hangupDue;
      u.openDue = u.hangupDue = false;
    }
    if (hangup) StopLine(u);  // dropping DTR hangs the modem up
    if (open) OpenLine(u);
    bool holding = false;
    {
      std::lock_guard<std::mutex> lock(MachineMutex());
      holding = u.channel != nullptr && !(u.lsr & kLsrHoldingEmpty);
    }
    if (holding) ServiceNow(u, false);
  }
}

// Before a read of a status register: the line is looked at first.
void UartModelBeforeIn(uint16_t port) {
  Uart8250* u = nullptr;
  {
    std::lock_guard<std::mutex> lock(MachineMutex());
    u = Decode(port);
    if (u == nullptr || u->channel == nullptr) return;
    const int reg = port - u->base;
    if (reg != 5 && reg != 6) return;
  }
  ServiceNow(*u, true);
}

// Back to power-on: lines closed, registers reset, no attached channels.
void UartModelReset() {
  EnsureInitialised();
  {
    std::lock_guard<std::mutex> lock(MachineMutex());
    gModels.driven = 0;
    gModels.levels = 0;
  }
  for (int i = 0; i < 4; ++i) {
    Uart8250& u = gModels.uarts[i];
    StopLine(u);
    std::lock_guard<std::mutex> lock(MachineMutex());
    u.attached = nullptr;
    InitRegisters(u, i + 1);
  }
  std::lock_guard<std::mutex> lock(MachineMutex());
  gModels.driven = 0;
  gModels.levels = 0;
}

// Binds a test's channel to a COM port.
void PcSerialAttach(int com, Channel* channel) {
  if (com < 1 || com > 4) return;
  EnsureInitialised();
  std::lock_guard<std::mutex> lock(MachineMutex());
  gModels.uarts[com - 1].attached = channel;
}

// Whether a COM port's UART has a channel on its line side.
bool PcSerialLineOpen(int com) {
  if (com < 1 || com > 4) return false;
  EnsureInitialised();
  std::lock_guard<std::mutex> lock(MachineMutex());
  return gModels.uarts[com - 1].channel != nullptr;
}

// Moves a UART to another address and IRQ.
void PcSerialConfigure(int com, uint16_t base, int irq) {
  if (com < 1 || com > 4 || irq < 0 || irq > 15 || irq == 2) return;
  EnsureInitialised();
  std::lock_guard<std::mutex> lock(MachineMutex());
  PicSetLine(gModels.uarts[com - 1].irq, false);
  gModels.driven = 0;
  gModels.uarts[com - 1].base = base;
  gModels.uarts[com - 1].irq = irq;
  UpdateIrqLines();
}
