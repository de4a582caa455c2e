// The line side of the emulated UARTs.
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
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/line/channel.h"
#include "platform/pc/machine.h"
#include "platform/pc/uart8250_model.h"

using namespace tamlex::platform::line;

namespace tamlex::platform::pc {

namespace uart8250 {
namespace {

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
constexpr int64_t kBusyLineUs = 2000;

// True while the program's thread has moved this line's bytes lately.
bool ProgramActive(const Uart8250& u) { return SteadyMs() - u.programServiceMs.load() < kProgramActiveMs; }

}  // namespace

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

namespace {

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
  if (received || sent) u.movedUs.store(SteadyUs());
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

}  // namespace

// Moves bytes on the program's thread when the line is free at once: a status
// read or a byte written then sees the line as it is now, without waiting for
// the line thread to wake. A status read polled in a tight loop looks at the
// line at most every kStatusServiceUs; a written byte always goes at once.
void ServiceNow(Uart8250& u, bool statusRead) {
  if (tServicing) return;
  if (statusRead) {
    // Right after bytes moved more are likely (a typist, a paste): every read
    // looks. On a quiet line the reads are thinned out.
    const int64_t now = SteadyUs();
    if (now - u.movedUs.load() >= kBusyLineUs && now - u.statusServiceUs.load() < kStatusServiceUs) return;
    u.statusServiceUs.store(now);
  }
  // A byte waiting to leave is worth waiting for a line thread's short pass;
  // a status read goes on when the line is busy.
  std::unique_lock<std::mutex> service(u.service, std::defer_lock);
  if (statusRead) {
    if (!service.try_lock()) return;
  } else {
    service.lock();
  }
  if (tLineOf != &u) u.programServiceMs.store(SteadyMs());
  tServicing = true;
  {
    std::unique_lock<std::mutex> lock(MachineMutex());
    short events = 0;
    if (u.channel != nullptr && !u.stop) LinePass(u, lock, events);
  }
  tServicing = false;
  // The interrupt handler that delivery may run reads the UART's status, which
  // services the line again: the service lock must be free by then.
  service.unlock();
  MachineDeliver();
}

namespace {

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

}  // namespace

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

}  // namespace uart8250

}  // namespace tamlex::platform::pc
