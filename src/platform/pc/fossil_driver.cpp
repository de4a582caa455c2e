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

#include <cstring>
#include <string>

#include "base/little_endian.h"
#include "base/reset.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/line/line_source.h"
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
  // The input buffer (taken in while the door waited, for 02h and 03h) and
  // the output buffer (not yet handed to the channel).
  LineSource line;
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
  // Status calls answered from what was seen with no input held: every
  // kLookEvery-th of them looks at the line for what the caller sent since.
  uint16_t emptyStatuses = 0;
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
constexpr uint16_t kLookEvery = 64;

// The port a call is for, or nullptr when DX names none.
FossilPort* PortFor(const Registers& r) { return r.dx < kPorts ? &gFossil.ports[r.dx] : nullptr; }

bool Carrier(FossilPort& p) { return !ProgramHangupRequested() && ChannelCarrierSeen(p.channel); }

size_t Held(const FossilPort& p) { return LineSourceHeld(p.line); }
size_t Sending(const FossilPort& p) { return p.line.out.size(); }

// The line source looked at the line: what the driver saw of it is old, and
// input or a lost line can end a wait for a key (at a wait's event only new
// input counts, at the start of a round any input held).
bool LineLooked(void* user, bool event, bool grew) {
  FossilPort& p = *static_cast<FossilPort*>(user);
  p.seenValid = false;
  const bool carrier = ChannelCarrierSeen(p.channel);
  return (event ? grew : Held(p) > 0) || !carrier;
}

// Output went to the line: what the driver saw of it is old.
void LinePushed(void* user) {
  FossilPort& p = *static_cast<FossilPort*>(user);
  p.seenValid = false;
  p.sendsSinceClock = 0;
}

// Conditions the driver's own waits end on.
bool RoomOrGone(void* user) {
  FossilPort& p = *static_cast<FossilPort*>(user);
  return Sending(p) < kBufferSize || !Carrier(p);
}
bool SentOrGone(void* user) {
  FossilPort& p = *static_cast<FossilPort*>(user);
  return (Sending(p) == 0 && !ChannelOutputPending(p.channel)) || !Carrier(p);
}
bool InputOrGone(void* user) {
  FossilPort& p = *static_cast<FossilPort*>(user);
  return Held(p) > 0 || !Carrier(p);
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
  const size_t sending = Sending(p);
  unsigned ah = Held(p) == 0 ? 0u : unsigned{kStatusDataReady};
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
  LineSourceOwner owner;
  owner.user = &p;
  owner.looked = LineLooked;
  owner.pushed = LinePushed;
  LineSourceOpen(p.line, p.channel, kBufferSize, owner);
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
  if (p.active) LineSourcePush(p.line);
  LineSourceClose(p.line);
  if (p.active && p.channel != p.attached) ChannelClose(p.channel);
  p.channel = nullptr;
  p.active = false;
  p.released = true;
  p.seenValid = false;
}

// Function 01h: buffers one character, waiting while the buffer is full. The
// character is dropped when the carrier goes (a stalled line loses it). The
// wait serves the other sources, so the sysop's keys are read meanwhile.
void Send(FossilPort& p, Registers& r) {
  for (;;) {
    if (Sending(p) == 0) p.sendsSinceClock = 0;
    if (LineSourceSend(p.line, r.al(), kBufferSize)) break;
    LineSourcePush(p.line);
    if (Sending(p) < kBufferSize) continue;
    if (!Carrier(p)) break;
    IdleWaitUntil(RoomOrGone, &p, kIdleForever);
  }
  // A full buffer goes out, and so does output the door has kept on sending
  // behind for a few milliseconds (see kDueCheckBytes for when the clock is asked).
  const bool lookAtClock = Sending(p) <= kDueCheckBytes || ++p.sendsSinceClock >= kDueCheckBytes;
  if (lookAtClock) p.sendsSinceClock = 0;
  if (Sending(p) >= kBufferSize || (lookAtClock && LineSourceOutputDue(p.line))) LineSourcePush(p.line);
  r.ax = Status(p);
}

// Function 08h: waits until the buffered output has left, within a bounded time.
void Drain(FossilPort& p) {
  LineSourcePush(p.line);
  if (!SentOrGone(&p)) IdleWaitUntil(SentOrGone, &p, kDrainMs);
  if (Sending(p) == 0) ChannelDrain(p.channel, kDrainMs);
}

// Function 02h: the next character, waiting for it without using the processor.
void Receive(FossilPort& p, Registers& r) {
  for (;;) {
    if (Held(p) == 0) LineSourceFill(p.line);
    uint8_t byte = 0;
    if (LineSourceTake(p.line, byte)) {
      r.ax = byte;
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
  const uint16_t inFree = static_cast<uint16_t>(p.active ? LineSourceRoom(p.line) : kBufferSize);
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
      // What the caller sent before the call is seen by it, also when the
      // door has not waited since.
      if (p->active && LineSourceLook(p->line)) p->seenValid = false;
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
      p->line.out.clear();
      if (p->active) ChannelDiscardOutput(p->channel);
      break;
    case 0x0A:
      LineSourceDiscardInput(p->line);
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
  p.line.out += static_cast<char>(ch);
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
        if (Held(p) > 0 || ++p.emptyStatuses < kLookEvery) {
          r.ax = StatusSeen(p);
          return;
        }
        p.emptyStatuses = 0;
      }
      if (function == 0x01 && Sending(p) >= kDueCheckBytes && Sending(p) + 1 < kBufferSize &&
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
