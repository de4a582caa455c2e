// The line side of the emulated UARTs.
//
// The line is a channel. It is opened when the program raises DTR and OUT2, and
// from then on it is a source of the idle wait, served on the program's thread
// like a device on an emulator's clock:
// - Received bytes are read from the channel when the wait has seen it
//   readable, and enter the receive buffer one per round of a wait (a byte
//   arriving while the processor halts), each time the buffer is empty; the
//   rest wait in the line, so a program that keeps reading its ring loses
//   nothing however fast the caller types.
// - A byte written to the holding register leaves it at once into the line's
//   batch, so the driver's interrupt handler moves its whole transmit ring in
//   one interrupt. The batch goes to the channel in one write when the program
//   waits or pauses, when it reaches kBatchLimit, or when its oldest byte is a
//   few milliseconds old. While a full batch waits for the line, the holding
//   register stays busy and the driver's ring fills: that is the line's pace
//   (a serial line's own speed is kept by its tty).
// - DCD and CTS follow the channel's carrier and flow state as last seen (DSR
//   is on while a channel is open). The divisor sets the channel's speed when
//   the divisor latch is closed.
#include <poll.h>

#include <cstdint>
#include <string>

#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/pc/machine.h"
#include "platform/pc/uart8250_model.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::line;

namespace tamlex::platform::pc {

namespace uart8250 {
namespace {

constexpr size_t kBatchLimit = 4096;
constexpr size_t kReadChunk = 512;
constexpr size_t kDueCheckBytes = 64;

// DCD and CTS as the channel last showed them; true when one changed.
bool RefreshModemLines(Uart8250& u) {
  if (!SetModemLines(u, ChannelCarrierSeen(u.channel), ChannelClearToSendSeen(u.channel), true)) return false;
  UpdateIrqLine(u);
  MachineSignalEvent();
  return true;
}

// Sets the transmitter-empty bit once the holding register, the batch and the
// channel's own backlog are all empty.
void UpdateTransmitterEmpty(Uart8250& u) {
  const bool empty = (u.lsr & kLsrHoldingEmpty) && u.batch.empty() && !ChannelOutputPending(u.channel);
  const bool was = (u.lsr & kLsrTransmitterEmpty) != 0;
  if (empty == was) return;
  u.lsr = static_cast<uint8_t>(empty ? (u.lsr | kLsrTransmitterEmpty) : (u.lsr & ~kLsrTransmitterEmpty));
  MachineSignalEvent();
}

// Hands the batch to the channel as far as the line takes it; a byte that
// waited in the holding register for room follows it.
void PushBatch(Uart8250& u) {
  if (u.channel == nullptr) return;
  while (!u.batch.empty()) {
    const size_t n = ChannelWrite(u.channel, reinterpret_cast<const uint8_t*>(u.batch.data()), u.batch.size());
    if (n == 0) break;
    u.batch.erase(0, n);
  }
  // What the line did not take waits a batch's time before it is tried again.
  if (!u.batch.empty()) u.batchSince = ClockMs();
  LineTakeHolding(u);
  UpdateTransmitterEmpty(u);
  UpdateIrqLine(u);
}

// Puts the next received byte into the empty receive buffer, reading the
// channel first when the wait saw it readable; true when a byte came in.
bool Feed(Uart8250& u) {
  if (u.channel == nullptr || (u.lsr & kLsrDataReady)) return false;
  if (u.inboundPos == u.inbound.size() && u.lineReadable) {
    uint8_t buf[kReadChunk];
    const size_t n = ChannelRead(u.channel, buf, sizeof buf);
    u.inbound.assign(reinterpret_cast<const char*>(buf), n);
    u.inboundPos = 0;
    // A short read emptied the line; a full one may have left more behind.
    u.lineReadable = n == sizeof buf;
  }
  if (u.inboundPos == u.inbound.size()) return false;
  u.rbr = static_cast<uint8_t>(u.inbound[u.inboundPos++]);
  u.lsr |= kLsrDataReady;
  UpdateIrqLine(u);
  MachineSignalEvent();
  return true;
}

// The line as a source of the idle wait: its descriptor, input while nothing
// read waits for the receive buffer, room to write while output waits.
int WatchLine(void* user, short& events) {
  Uart8250& u = *static_cast<Uart8250*>(user);
  if (u.channel == nullptr) return -1;
  events = ChannelWaitEvents(u.channel, !u.lineReadable && u.inboundPos == u.inbound.size());
  // A line gone for good has nothing more to tell.
  if (events == 0 && !ChannelCarrierSeen(u.channel)) return -1;
  return ChannelPollFd(u.channel);
}

// What the wait saw on the line. A received byte or a lost carrier can end a
// wait for a key; an interrupt they raise is taken here, as during HLT.
bool LineReady(void* user, short revents) {
  Uart8250& u = *static_cast<Uart8250*>(user);
  if (u.channel == nullptr || revents == 0) return false;
  ChannelNoteEvents(u.channel, revents);
  if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) u.lineReadable = true;
  if (revents & POLLOUT) PushBatch(u);
  const bool carrierBefore = (u.msr & kMsrDcd) != 0;
  const bool fed = Feed(u);
  RefreshModemLines(u);
  const bool carrierChanged = carrierBefore != ((u.msr & kMsrDcd) != 0);
  MachineDeliver();
  return fed || carrierChanged;
}

// At the start of each round of a wait: the next byte that waits in the line
// comes in, and the modem lines are brought up to date.
bool LineStep(void* user) {
  Uart8250& u = *static_cast<Uart8250*>(user);
  if (u.channel == nullptr) return false;
  const bool fed = Feed(u);
  RefreshModemLines(u);
  MachineDeliver();
  return fed;
}

// Before the program sleeps or pauses: the batch goes out.
void LineFlush(void* user) {
  Uart8250& u = *static_cast<Uart8250*>(user);
  if (u.channel == nullptr) return;
  PushBatch(u);
  RefreshModemLines(u);
  MachineDeliver();
}

// Output that waits for the line is looked at again when it would stall.
uint64_t LineDeadline(void* user) {
  Uart8250& u = *static_cast<Uart8250*>(user);
  return u.channel == nullptr ? kIdleNoDeadline : ChannelStallDeadline(u.channel);
}

}  // namespace

// The holding register holds a byte: it joins the batch when the batch has
// room (on a line without carrier it is shifted out to nobody), and the batch
// goes out when it is full or its oldest byte has waited long enough.
void LineTakeHolding(Uart8250& u) {
  if (u.channel == nullptr || (u.lsr & kLsrHoldingEmpty)) return;
  if (u.batch.size() >= kBatchLimit) return;  // the byte waits for the line
  if (u.batch.empty()) u.batchSince = ClockMs();
  if (u.msr & kMsrDcd) u.batch.push_back(static_cast<char>(u.thr));
  HoldingRegisterSent(u);
  MachineSignalEvent();
  // The clock is asked on the first byte and then every kDueCheckBytes: a
  // batch is then at most a few milliseconds and that many bytes late.
  if (u.batch.size() >= kBatchLimit ||
      ((u.batch.size() % kDueCheckBytes) == 1 && IdleOutputDue(u.batchSince))) {
    PushBatch(u);
  }
  UpdateTransmitterEmpty(u);
}

// Sets the channel's speed from the divisor.
void LineApplySpeed(Uart8250& u) {
  if (u.channel == nullptr) return;
  const unsigned divisor = static_cast<unsigned>(u.dlm << 8 | u.dll);
  ChannelSetSpeed(u.channel, 115200L / (divisor == 0 ? 1 : divisor));
}

// Lets go of the line: it is no longer watched, what it held is dropped, and
// a channel the machine opened is closed.
void StopLine(Uart8250& u) {
  if (u.idleHandle != 0) IdleRemoveSource(u.idleHandle);
  u.idleHandle = 0;
  if (u.channel != nullptr && u.channel != u.attached) ChannelClose(u.channel);
  u.channel = nullptr;
  u.inbound.clear();
  u.inboundPos = 0;
  u.lineReadable = false;
  u.batch.clear();
  SetModemLines(u, false, false, false);
  if (u.lsr & kLsrHoldingEmpty) u.lsr |= kLsrTransmitterEmpty;
  UpdateIrqLine(u);
}

// Opens the line of a UART whose DTR and OUT2 just came on.
void OpenLine(Uart8250& u) {
  Channel* c = u.attached;
  if (c == nullptr) {
    std::string reason;
    c = ChannelOpenForPort(u.com, reason);
  }
  if (c == nullptr) return;
  u.channel = c;
  u.inbound.clear();
  u.inboundPos = 0;
  u.lineReadable = true;  // whatever came before the open is looked at once
  u.batch.clear();
  LineApplySpeed(u);
  SetModemLines(u, ChannelCarrier(c), ChannelClearToSend(c), true);
  UpdateIrqLine(u);
  IdleSource source;
  source.user = &u;
  source.watch = WatchLine;
  source.ready = LineReady;
  source.step = LineStep;
  source.flush = LineFlush;
  source.deadline = LineDeadline;
  u.idleHandle = IdleAddSource(source);
}

}  // namespace uart8250

}  // namespace tamlex::platform::pc
