// The line side of the emulated UARTs.
//
// The line is a channel. It is opened when the program raises DTR and OUT2, and
// from then on it is a source of the idle wait, served on the program's thread
// like a device on an emulator's clock:
// - The channel is served through a buffered line source (line_source.h).
//   Received bytes are read from the channel when the wait has seen it
//   readable, and enter the receive buffer one per round of a wait (a byte
//   arriving while the processor halts) and whenever the driver finds its
//   ring empty, each time the buffer is empty; the rest wait in the line (up
//   to kLineBuffer bytes; beyond that the line overruns and loses them), so a
//   program that keeps reading its ring loses nothing however fast the
//   caller types.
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
#include <bit>
#include <cstdint>
#include <string>

#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/line/line_source.h"
#include "platform/pc/machine.h"
#include "platform/pc/uart8250_model.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::line;

namespace tamlex::platform::pc {

namespace uart8250 {
namespace {

constexpr size_t kLineBuffer = 4096;  // received bytes the line holds for the receive buffer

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
  const bool empty = (u.lsr & kLsrHoldingEmpty) && u.line.out.empty() && !ChannelOutputPending(u.channel);
  const bool was = (u.lsr & kLsrTransmitterEmpty) != 0;
  if (empty == was) return;
  u.lsr = static_cast<uint8_t>(empty ? (u.lsr | kLsrTransmitterEmpty) : (u.lsr & ~kLsrTransmitterEmpty));
  MachineSignalEvent();
}

// The batch went to the channel as far as the line took it: a byte that
// waited in the holding register for room follows it.
void BatchPushed(void* user) {
  Uart8250& u = *static_cast<Uart8250*>(user);
  LineTakeHolding(u);
  UpdateTransmitterEmpty(u);
  UpdateIrqLine(u);
}

// Puts the next received byte into the empty receive buffer; true when a byte came in.
bool Feed(Uart8250& u) {
  if (u.channel == nullptr || (u.lsr & kLsrDataReady)) return false;
  uint8_t byte = 0;
  if (!LineSourceTake(u.line, byte)) return false;
  u.rbr = byte;
  u.lsr |= kLsrDataReady;
  u.pending |= kPendingDataReady;
  UpdateIrqLine(u);
  MachineSignalEvent();
  return true;
}

// The line source looked at the line: the next byte comes in and the modem
// lines are brought up to date; an interrupt they raise is taken here, as
// during HLT. A received byte, or at a wait's event a change of carrier, can
// end a wait for a key.
bool LineLooked(void* user, bool event, bool) {
  Uart8250& u = *static_cast<Uart8250*>(user);
  const bool carrierBefore = (u.msr & kMsrDcd) != 0;
  const bool fed = Feed(u);
  RefreshModemLines(u);
  const bool carrierChanged = carrierBefore != ((u.msr & kMsrDcd) != 0);
  MachineDeliver();
  return fed || (event && carrierChanged);
}

// Before the program sleeps or pauses (the batch has gone out).
void LineFlushed(void* user) {
  Uart8250& u = *static_cast<Uart8250*>(user);
  RefreshModemLines(u);
  MachineDeliver();
}

}  // namespace

// Catches one UART's line up: its next received byte comes in. A display
// asks after every character, and the line mostly has nothing: that answer
// is the first test here, the rest is out of line.
[[gnu::noinline]] void LineCatchUpLooking(Uart8250& u) {
  bool looked = false;
  if (LineSourceHeld(u.line) == 0) {
    u.emptyLooksLeft = kLookEvery;
    looked = LineSourceLook(u.line);
  }
  const bool fed = Feed(u);
  if (looked) RefreshModemLines(u);
  if (fed || looked) MachineDeliver();
}
[[gnu::always_inline]] inline void LineCatchUp(Uart8250& u) {
  if (u.lsr & kLsrDataReady) return;
  if (LineSourceHeld(u.line) == 0 && --u.emptyLooksLeft != 0) return;
  LineCatchUpLooking(u);
}

// The holding register holds a byte: it joins the batch when the batch has
// room (on a line without carrier it is shifted out to nobody), and the batch
// goes out when it is full or its oldest byte has waited long enough.
void LineTakeHolding(Uart8250& u) {
  if (u.channel == nullptr || (u.lsr & kLsrHoldingEmpty)) return;
  if (LineTakeHoldingIntoRoom(u)) return;
  std::string& out = u.line.out;
  if (out.size() >= kBatchLimit) return;  // the byte waits for the line
  if (u.msr & kMsrDcd) LineSourceSend(u.line, u.thr, kBatchLimit);
  HoldingRegisterSent(u);
  MachineSignalEvent();
  // The clock is asked on the first byte and then every kDueCheckBytes: a
  // batch is then at most a few milliseconds and that many bytes late.
  const size_t held = out.size();
  if (held >= kBatchLimit || ((held % kDueCheckBytes) == 1 && LineSourceOutputDue(u.line))) {
    LineSourcePush(u.line);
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
  LineSourceClose(u.line);
  if (u.channel != nullptr && u.channel != u.attached) ChannelClose(u.channel);
  u.channel = nullptr;
  gModels.linesOpen = static_cast<uint8_t>(gModels.linesOpen & ~u.bit);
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
  gModels.linesOpen = static_cast<uint8_t>(gModels.linesOpen | u.bit);
  LineApplySpeed(u);
  SetModemLines(u, ChannelCarrier(c), ChannelClearToSend(c), true);
  UpdateIrqLine(u);
  LineSourceOwner owner;
  owner.user = &u;
  owner.looked = LineLooked;
  owner.pushed = BatchPushed;
  owner.flushed = LineFlushed;
  LineSourceOpen(u.line, c, kLineBuffer, owner);
  u.line.out.reserve(kBatchLimit);  // the batch's room, kept while the line is open
}

}  // namespace uart8250

// What the line of a COM port lost to overruns.
uint64_t PcSerialLineOverrun(int com) {
  if (com < 1 || com > 4) return 0;
  return uart8250::gModels.uarts[com - 1].line.overrun;
}

// Every open line catches up with the program.
void PcSerialCatchUp() {
  for (unsigned open = uart8250::gModels.linesOpen; open != 0; open &= open - 1) {
    uart8250::LineCatchUp(uart8250::gModels.uarts[std::countr_zero(open)]);  // each has its channel
  }
}

}  // namespace tamlex::platform::pc
