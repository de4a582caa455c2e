// The resident FOSSIL driver: INT 14h answered for each COM port bound to a
// channel. The channel opens at function 04h and closes at 05h. Where the FOSSIL
// interface would wait forever (sending into a full line, receiving from a silent
// one) this driver also stops once the carrier is gone or the door is hung up; a
// line that takes nothing for the line's stall limit has lost its carrier, so no
// call can hang the door. While a send waits, the sysop's keys are still read.
// Like a FOSSIL with its own interrupt handler, the driver takes the caller's
// bytes in while the door waits (each open port is a source of the idle wait),
// so the status call (03h) answers from memory and costs nothing. Sent
// characters collect in the output buffer and go to the line in one write when
// the door stops to wait or pauses, when the buffer is full, or when the door
// has gone on sending for a few milliseconds.
// Speeds follow the FOSSIL line byte, with the BNU extension (BX = CX = 69DCh)
// for 57600 and 115200 bit/s; the identity says so, so the door uses it.
// A BBS that set the FOSSIL up before starting the door (the door then skips
// 04h and 05h) is the normal case for a resident driver: a port that has been
// neither initialised nor de-initialised opens its channel at the first call
// that uses the line, so such a door still reaches its caller.
#include "platform/pc/fossil_driver.h"

#include <poll.h>

#include <cstring>
#include <string>

#include "base/little_endian.h"
#include "base/reset.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/pc/intcall.h"
#include "platform/pc/machine.h"

using namespace tamlex::base;
using namespace tamlex::platform::dos;
using namespace tamlex::platform::line;

namespace tamlex::platform::pc {

const char* const kFossilIdentity = "Tamlex Linux FOSSIL 1.0, BNU speeds";

namespace {

constexpr int kPorts = 9;
constexpr uint16_t kSignature = 0x1954;
constexpr uint16_t kBnuHighSpeedKey = 0x69DC;
constexpr uint16_t kBufferSize = 4096;  // input and output buffer sizes
constexpr int kDrainMs = 5000;

enum : uint8_t {
  kStatusDataReady = 0x01,  // AH
  kStatusRoom = 0x20,       // AH: output buffer has room
  kStatusEmpty = 0x40,      // AH: output buffer empty
  kStatusAlways = 0x08,     // AL: always set
  kStatusCarrier = 0x80,    // AL
  kStatusTimeout = 0x80,    // AH after a receive that found no line
};

struct FossilPort {
  Channel* channel = nullptr;
  Channel* attached = nullptr;
  bool active = false;
  // Set by 05h (and by a first-use open that found no line): from then on the
  // port opens only at 04h.
  bool released = false;
  std::string received;  // taken in while the door waited, for 02h and 03h
  std::string sending;   // output not yet handed to the channel
  uint64_t sendingSince = 0;  // ClockMs of the oldest byte in `sending`
  // The wait saw input that found the buffer full: it is read when room comes.
  bool lineReadable = false;
  int idleHandle = 0;
  // The line's carrier and clear-to-send as the driver last asked the
  // channel, for the status answer. A socket's or pipe's line changes only
  // when the driver talks to it, but for the stall limit while output waits;
  // a serial line's modem lines and a test's memory channel change on their
  // own, so for them (steadyLine false) and while output waits the channel
  // is asked at every status.
  bool steadyLine = false;
  bool seenValid = false;
  bool carrierSeen = false;
  bool ctsSeen = false;
  uint16_t sendsSinceClock = 0;  // bytes buffered since the clock was last asked
};

struct FossilState {
  FossilPort ports[kPorts];
};

TAMLEX_MACHINE_CONSTINIT FossilState gFossil;

// A batch of fewer bytes looks at the clock at every byte sent into it, a
// longer one at every kDueCheckBytes-th: a long batch leaves at most that many
// bytes later than its time, a short one (a few characters now and then while
// the door works) on time.
constexpr uint16_t kDueCheckBytes = 64;

// The port a call is for, or nullptr when DX names none.
FossilPort* PortFor(const Registers& r) { return r.dx < kPorts ? &gFossil.ports[r.dx] : nullptr; }

// Reads what the line has into the input buffer, as far as it has room.
void Fill(FossilPort& p) {
  p.seenValid = false;
  uint8_t buf[kBufferSize];
  const size_t room = kBufferSize - (p.received.size() < kBufferSize ? p.received.size() : kBufferSize);
  if (room == 0) return;
  const size_t n = ChannelRead(p.channel, buf, room);
  p.received.append(reinterpret_cast<const char*>(buf), n);
  // A short read emptied the line; a full one may have left more behind.
  p.lineReadable = n == room;
}

bool Carrier(FossilPort& p) { return !ProgramHangupRequested() && ChannelCarrierSeen(p.channel); }

// Hands the output buffer to the channel as far as the line takes it.
void Push(FossilPort& p) {
  p.seenValid = false;
  p.sendsSinceClock = 0;
  while (!p.sending.empty()) {
    const size_t n = ChannelWrite(p.channel, reinterpret_cast<const uint8_t*>(p.sending.data()), p.sending.size());
    if (n == 0) break;
    p.sending.erase(0, n);
  }
  // What the line did not take waits a batch's time before it is tried again.
  if (!p.sending.empty()) p.sendingSince = ClockMs();
}

// The port as a source of the idle wait: its descriptor, input when the buffer
// has room, room to write while output waits.
int WatchPort(void* user, short& events) {
  FossilPort& p = *static_cast<FossilPort*>(user);
  if (!p.active) return -1;
  events = ChannelWaitEvents(p.channel, !p.lineReadable && p.received.size() < kBufferSize);
  // A line gone for good has nothing more to tell.
  if (events == 0 && !ChannelCarrierSeen(p.channel)) return -1;
  return ChannelPollFd(p.channel);
}

// What the wait saw on the line: input is read at once, output pushed on.
// Input or a lost line can end a wait for a key.
bool PortReady(void* user, short revents) {
  FossilPort& p = *static_cast<FossilPort*>(user);
  if (!p.active || revents == 0) return false;
  p.seenValid = false;
  ChannelNoteEvents(p.channel, revents);
  const size_t before = p.received.size();
  if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
    p.lineReadable = true;
    Fill(p);
  }
  if (revents & POLLOUT) Push(p);
  return p.received.size() > before || !ChannelCarrierSeen(p.channel);
}

// At the start of a wait: input that waited for room is read, and the line's
// state is looked at, so that a stall limit that has passed (the port's
// deadline) loses the line now, also while unread input waits in the buffer;
// true while input is there or the line is gone.
bool PortStep(void* user) {
  FossilPort& p = *static_cast<FossilPort*>(user);
  if (!p.active) return false;
  p.seenValid = false;
  if (p.lineReadable) Fill(p);
  const bool carrier = ChannelCarrierSeen(p.channel);
  return !p.received.empty() || !carrier;
}

void PortFlush(void* user) {
  FossilPort& p = *static_cast<FossilPort*>(user);
  if (p.active) Push(p);
}

// Output that waits for the line is looked at again when it would stall.
uint64_t PortDeadline(void* user) {
  FossilPort& p = *static_cast<FossilPort*>(user);
  return p.active ? ChannelStallDeadline(p.channel) : kIdleNoDeadline;
}

// Conditions the driver's own waits end on.
bool RoomOrGone(void* user) {
  FossilPort& p = *static_cast<FossilPort*>(user);
  return p.sending.size() < kBufferSize || !Carrier(p);
}
bool SentOrGone(void* user) {
  FossilPort& p = *static_cast<FossilPort*>(user);
  return (p.sending.empty() && !ChannelOutputPending(p.channel)) || !Carrier(p);
}
bool InputOrGone(void* user) {
  FossilPort& p = *static_cast<FossilPort*>(user);
  return !p.received.empty() || !Carrier(p);
}

// Asks the channel for its carrier and clear-to-send; the answer holds until
// the driver next talks to the line when nothing else can change it.
[[gnu::noinline]] void LookAtLine(FossilPort& p) {
  p.carrierSeen = ChannelCarrierSeen(p.channel);
  p.ctsSeen = ChannelClearToSendSeen(p.channel);
  p.seenValid = p.steadyLine && ChannelStallDeadline(p.channel) == kIdleNoDeadline;
}

// The status of a port whose line the driver has seen since it last talked
// to it, from its fields alone (Status without the look at the line).
uint16_t StatusSeen(const FossilPort& p) {
  const size_t sending = p.sending.size();
  unsigned ah = p.received.empty() ? 0u : unsigned{kStatusDataReady};
  if (p.ctsSeen) ah |= (sending < kBufferSize ? unsigned{kStatusRoom} : 0u) | (sending == 0 ? unsigned{kStatusEmpty} : 0u);
  const unsigned al = kStatusAlways | (p.carrierSeen && !ProgramHangupRequested() ? unsigned{kStatusCarrier} : 0u);
  return static_cast<uint16_t>(ah << 8 | al);
}

// Function 03h's answer for a port, from what the driver has seen.
uint16_t Status(FossilPort& p) {
  if (!p.active) return 0;
  if (!p.seenValid) LookAtLine(p);
  return StatusSeen(p);
}

// Bit rate of a FOSSIL line byte.
long LineByteSpeed(uint8_t lineByte, bool extended) {
  static constexpr long kRates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
  const uint8_t code = lineByte >> 5;
  if (extended && code == 3) return 57600;
  if (extended && code == 4) return 115200;
  return kRates[code];
}

// Opens the port's channel unless it is already open; false when it has none.
// From then on the port is a source of the idle wait.
bool Activate(FossilPort& p, int com) {
  if (p.active) return true;
  if (p.attached != nullptr) {
    p.channel = p.attached;
  } else {
    std::string reason;
    p.channel = ChannelOpenForPort(com, reason);
  }
  if (p.channel == nullptr) return false;
  p.active = true;
  p.released = false;
  // A terminal (a serial line or a pty) has modem lines of its own.
  const ChannelKind kind = ChannelGetKind(p.channel);
  p.steadyLine = kind != ChannelKind::kMemory && kind != ChannelKind::kTty &&
                 ChannelDescriptorKind(ChannelPollFd(p.channel)) != DescriptorKind::kTerminal;
  p.seenValid = false;
  p.received.clear();
  p.lineReadable = true;  // whatever came before the open is looked at once
  IdleSource source;
  source.user = &p;
  source.watch = WatchPort;
  source.ready = PortReady;
  source.step = PortStep;
  source.flush = PortFlush;
  source.deadline = PortDeadline;
  p.idleHandle = IdleAddSource(source);
  return true;
}

// Whether a function works on the line, so that a port set up before the door
// started opens at it.
bool UsesLine(uint8_t function) {
  switch (function) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x08: case 0x09: case 0x0A:
      return true;
    default:
      return false;
  }
}

// Function 04h: opens the port's channel unless it is already open.
void Initialise(FossilPort& p, int com, Registers& r) {
  if (!Activate(p, com)) return;  // AX stays as it was: no driver for this port
  r.ax = kSignature;
  r.bx = 0x051B;  // FOSSIL revision 5, highest function 1Bh
}

// Function 05h: lets go of the port's channel; buffered output goes if the line takes it.
void Deinitialise(FossilPort& p) {
  if (p.active) Push(p);
  if (p.idleHandle != 0) IdleRemoveSource(p.idleHandle);
  p.idleHandle = 0;
  if (p.active && p.channel != p.attached) ChannelClose(p.channel);
  p.channel = nullptr;
  p.active = false;
  p.released = true;
  p.received.clear();
  p.sending.clear();
  p.lineReadable = false;
  p.seenValid = false;
}

// Function 01h: buffers one character, waiting while the buffer is full. The
// character is dropped when the carrier goes (a stalled line loses it). The
// wait serves the other sources, so the sysop's keys are read meanwhile.
void Send(FossilPort& p, Registers& r) {
  for (;;) {
    if (p.sending.size() < kBufferSize) {
      if (p.sending.empty()) {
        p.sendingSince = ClockMs();
        p.sendsSinceClock = 0;
      }
      p.sending += static_cast<char>(r.al());
      break;
    }
    Push(p);
    if (p.sending.size() < kBufferSize) continue;
    if (!Carrier(p)) break;
    IdleWaitUntil(RoomOrGone, &p, kIdleForever);
  }
  // A full buffer goes out, and so does output the door has kept on sending
  // behind for a few milliseconds (see kDueCheckBytes for when the clock is asked).
  const bool lookAtClock = p.sending.size() <= kDueCheckBytes || ++p.sendsSinceClock >= kDueCheckBytes;
  if (lookAtClock) p.sendsSinceClock = 0;
  if (p.sending.size() >= kBufferSize || (lookAtClock && IdleOutputDue(p.sendingSince))) Push(p);
  r.ax = Status(p);
}

// Function 08h: waits until the buffered output has left, within a bounded time.
void Drain(FossilPort& p) {
  Push(p);
  if (!SentOrGone(&p)) IdleWaitUntil(SentOrGone, &p, kDrainMs);
  if (p.sending.empty()) ChannelDrain(p.channel, kDrainMs);
}

// Function 02h: the next character, waiting for it without using the processor.
void Receive(FossilPort& p, Registers& r) {
  for (;;) {
    if (p.received.empty() && p.lineReadable) Fill(p);
    if (!p.received.empty()) {
      r.ax = static_cast<uint8_t>(p.received[0]);
      p.received.erase(0, 1);
      return;
    }
    if (!Carrier(p)) {
      r.ax = static_cast<uint16_t>(kStatusTimeout << 8);
      return;
    }
    IdleWaitUntil(InputOrGone, &p, kIdleForever);
  }
}

// Function 1Bh: copies up to CX bytes of the information block to ES:DI.
void Information(FossilPort& p, Registers& r) {
  const size_t textLen = std::strlen(kFossilIdentity) + 1;
  uint16_t textSegment = 0, textOffset = 0;
  DosMemoryAlloc(static_cast<uint16_t>(textLen), textSegment, textOffset);
  uint8_t* text = DosMemoryPtr(textSegment, textOffset);
  if (text != nullptr) std::memcpy(text, kFossilIdentity, textLen);
  const uint16_t inFree = static_cast<uint16_t>(p.received.size() < kBufferSize ? kBufferSize - p.received.size() : 0);
  const bool room = p.active && ChannelClearToSendSeen(p.channel);
  // Size, revision 5, driver revision 1, then little-endian words: the identity
  // text's offset and segment, both buffers' sizes and free room; 80 x 25 screen.
  uint8_t block[19] = {19, 0, 5, 1};
  WriteLe16(block + 4, textOffset);
  WriteLe16(block + 6, textSegment);
  WriteLe16(block + 8, kBufferSize);
  WriteLe16(block + 10, inFree);
  WriteLe16(block + 12, kBufferSize);
  WriteLe16(block + 14, room ? kBufferSize : 0);
  block[16] = 80;
  block[17] = 25;
  const uint16_t count = r.cx < sizeof block ? r.cx : sizeof block;
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t* to = DosMemoryPtr(r.es, static_cast<uint16_t>(r.di + i));
    if (to != nullptr) *to = block[i];
  }
  r.ax = count;
}

// Any function for any port.
[[gnu::noinline]] void Call(Registers& r) {
  FossilPort* p = PortFor(r);
  if (p == nullptr) return;
  const int com = r.dx + 1;
  if (!p->active && !p->released && UsesLine(r.ah()) && !Activate(*p, com)) p->released = true;
  // Sending and the status keep what the driver saw of the line; every other
  // function may change it.
  if (r.ah() != 0x01 && r.ah() != 0x03) p->seenValid = false;
  switch (r.ah()) {
    case 0x00:
      if (p->active) ChannelSetSpeed(p->channel, LineByteSpeed(r.al(), r.bx == kBnuHighSpeedKey && r.cx == kBnuHighSpeedKey));
      r.ax = Status(*p);
      break;
    case 0x01:
      if (p->active) Send(*p, r);
      break;
    case 0x02:
      if (p->active) {
        Receive(*p, r);
      } else {
        r.ax = static_cast<uint16_t>(kStatusTimeout << 8);
      }
      break;
    case 0x03:
      r.ax = Status(*p);
      break;
    case 0x04:
      Initialise(*p, com, r);
      break;
    case 0x05:
      Deinitialise(*p);
      break;
    case 0x06:
      // DTR: AL 0 lowers it, which hangs the caller up, 1 raises it.
      if (p->active) ChannelSetDtr(p->channel, r.al() != 0);
      break;
    case 0x08:
      if (p->active) Drain(*p);
      break;
    case 0x09:
      p->sending.clear();
      if (p->active) ChannelDiscardOutput(p->channel);
      break;
    case 0x0A:
      p->received.clear();
      p->lineReadable = false;
      if (p->active) ChannelDiscardInput(p->channel);
      break;
    case 0x1B:
      Information(*p, r);
      break;
    default:
      break;
  }
}

// A send into a batch that neither fills nor is due for its clock look.
[[gnu::noinline]] uint16_t SendIntoBatch(FossilPort& p, uint8_t ch) {
  p.sending += static_cast<char>(ch);
  ++p.sendsSinceClock;
  return StatusSeen(p);
}

}  // namespace

// The INT 14h entry point: function in AH, FOSSIL port in DX. The two calls a
// door makes for every character it shows, a status and a send into a batch
// that neither fills nor is due for its clock look, are answered here from
// what the driver has seen of the line; every other call, and these whenever
// the line must be looked at, take the whole way.
void FossilDriverCall(Registers& r) {
  const uint16_t ax = r.ax;
  const uint16_t dx = r.dx;
  if (dx < kPorts) {
    FossilPort& p = gFossil.ports[dx];
    if (p.active && p.seenValid) {
      const uint8_t function = static_cast<uint8_t>(ax >> 8);
      if (function == 0x03) {
        r.ax = StatusSeen(p);
        return;
      }
      if (function == 0x01 && p.sending.size() >= kDueCheckBytes && p.sending.size() + 1 < kBufferSize &&
          p.sendsSinceClock + 1 < kDueCheckBytes) {
        r.ax = SendIntoBatch(p, static_cast<uint8_t>(ax));
        return;
      }
    }
  }
  Call(r);
}

// Puts the driver on vector 14h.
void FossilDriverInstall() { IntSetHandler(0x14, FossilDriverCall); }

// Binds COM port n to a channel the caller owns.
void FossilDriverAttach(int com, Channel* channel) {
  if (com < 1 || com > kPorts) return;
  gFossil.ports[com - 1].attached = channel;
}

// Closes what the driver opened and forgets every binding.
void FossilDriverReset() {
  for (FossilPort& p : gFossil.ports) Deinitialise(p);
  gFossil = FossilState{};
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kPc, 2, FossilDriverReset};
}  // namespace

}  // namespace tamlex::platform::pc
