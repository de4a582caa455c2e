// The buffered line source over a channel, as a source of the idle wait.
#include "platform/line/line_source.h"

#include <poll.h>

#include "platform/dos/idle.h"
#include "platform/dos/program.h"

using namespace tamlex::platform::dos;

namespace tamlex::platform::line {

namespace {

// Bytes of a full buffer's overrun read and dropped at one look, which bounds
// the time a look takes under a flood.
constexpr size_t kOverrunChunk = 4096;
constexpr int kOverrunChunksPerLook = 16;

// The channel's descriptor: input while nothing unread is known to wait in it
// (with the buffer full too: what cannot be held is read and dropped), room to
// write while output waits; a line gone for good has nothing more to tell.
int Watch(void* user, short& events) {
  LineSource& s = *static_cast<LineSource*>(user);
  if (s.channel == nullptr) return -1;
  events = ChannelWaitEvents(s.channel, !s.readable);
  if (events == 0 && !ChannelCarrierSeen(s.channel)) return -1;
  return ChannelPollFd(s.channel);
}

// What the wait saw on the line: input is read at once, output pushed on,
// and the owner takes in what came.
bool Ready(void* user, short revents) {
  LineSource& s = *static_cast<LineSource*>(user);
  if (s.channel == nullptr || revents == 0) return false;
  ChannelNoteEvents(s.channel, revents);
  const size_t before = LineSourceHeld(s);
  if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
    s.readable = true;
    LineSourceFill(s);
  }
  if (revents & POLLOUT) LineSourcePush(s);
  const bool grew = LineSourceHeld(s) > before;
  return s.owner.looked != nullptr ? s.owner.looked(s.owner.user, true, grew) : grew;
}

// At the start of a round: input that waited for room is read, and the owner
// looks at the line's state (a stall limit that passed loses the line now).
bool Step(void* user) {
  LineSource& s = *static_cast<LineSource*>(user);
  if (s.channel == nullptr) return false;
  const size_t before = LineSourceHeld(s);
  LineSourceFill(s);
  const bool grew = LineSourceHeld(s) > before;
  return s.owner.looked != nullptr ? s.owner.looked(s.owner.user, false, grew) : LineSourceHeld(s) > 0;
}

void Flush(void* user) {
  LineSource& s = *static_cast<LineSource*>(user);
  if (s.channel == nullptr) return;
  LineSourcePush(s);
  if (s.owner.flushed != nullptr) s.owner.flushed(s.owner.user);
}

// Output that waits for the line is looked at again when it would stall.
uint64_t Deadline(void* user) {
  const LineSource& s = *static_cast<const LineSource*>(user);
  return s.channel == nullptr ? kIdleNoDeadline : ChannelStallDeadline(s.channel);
}

}  // namespace

void LineSourceOpen(LineSource& s, Channel* channel, size_t inCapacity, const LineSourceOwner& owner) {
  LineSourceClose(s);
  s.channel = channel;
  s.owner = owner;
  s.inCapacity = inCapacity;
  s.readable = true;  // whatever came before the open is looked at once
  IdleSource source;
  source.user = &s;
  source.watch = Watch;
  source.ready = Ready;
  source.step = Step;
  source.flush = Flush;
  source.deadline = Deadline;
  s.idleHandle = IdleAddSource(source);
}

void LineSourceClose(LineSource& s) {
  if (s.idleHandle != 0) IdleRemoveSource(s.idleHandle);
  s.idleHandle = 0;
  s.channel = nullptr;
  s.in.clear();
  s.inPos = 0;
  s.readable = false;
  s.lookedMs = UINT64_MAX;
  s.out.clear();
  s.overrun = 0;
}

size_t LineSourceHeld(const LineSource& s) { return s.in.size() - s.inPos; }

size_t LineSourceRoom(const LineSource& s) {
  const size_t held = LineSourceHeld(s);
  return held < s.inCapacity ? s.inCapacity - held : 0;
}

void LineSourceFill(LineSource& s) {
  if (s.channel == nullptr || !s.readable) return;
  // The channel hands its bytes out a chunk at a time: reads go on until the
  // room is filled or a read finds nothing (the line is empty).
  if (s.inPos > 0 && LineSourceRoom(s) > 0) {
    s.in.erase(0, s.inPos);
    s.inPos = 0;
  }
  // A read lands in scratch first, so that a look that finds the line empty
  // costs the buffer nothing.
  uint8_t scratch[kOverrunChunk];
  for (size_t room = LineSourceRoom(s); room > 0 && s.readable; room = LineSourceRoom(s)) {
    const size_t n = ChannelRead(s.channel, scratch, room < sizeof scratch ? room : sizeof scratch);
    s.in.append(reinterpret_cast<const char*>(scratch), n);
    s.readable = n > 0;
  }
  // The buffer is full and the line has more: what cannot be held is read
  // and lost, as on a line that overruns, so the line moves at its own speed
  // and a hang-up behind a flood is reached at once.
  for (int chunk = 0; chunk < kOverrunChunksPerLook && s.readable; ++chunk) {
    const size_t n = ChannelRead(s.channel, scratch, sizeof scratch);
    s.overrun += n;
    s.readable = n > 0;
  }
}

bool LineSourceLook(LineSource& s) {
  if (s.channel == nullptr || LineSourceHeld(s) > 0) return false;
  const uint64_t now = ClockMsBehind();
  if (now == s.lookedMs) return false;
  s.lookedMs = now;
  // A hang-up is seen here as the wait would see it.
  if (!ChannelCarrier(s.channel)) return true;
  s.readable = true;
  LineSourceFill(s);
  return true;
}

bool LineSourceTake(LineSource& s, uint8_t& byte) {
  if (s.inPos == s.in.size()) return false;
  byte = static_cast<uint8_t>(s.in[s.inPos++]);
  if (s.inPos == s.in.size()) {
    s.in.clear();
    s.inPos = 0;
  }
  return true;
}

void LineSourceDiscardInput(LineSource& s) {
  s.in.clear();
  s.inPos = 0;
  s.readable = false;
}

bool LineSourceSend(LineSource& s, uint8_t byte, size_t limit) {
  if (s.out.size() >= limit) return false;
  if (s.out.empty()) s.outSince = ClockMs();
  s.out.push_back(static_cast<char>(byte));
  return true;
}

void LineSourcePush(LineSource& s) {
  if (s.channel == nullptr) return;
  while (!s.out.empty()) {
    const size_t n = ChannelWrite(s.channel, reinterpret_cast<const uint8_t*>(s.out.data()), s.out.size());
    if (n == 0) break;
    s.out.erase(0, n);
  }
  if (!s.out.empty()) s.outSince = ClockMs();
  if (s.owner.pushed != nullptr) s.owner.pushed(s.owner.user);
}

bool LineSourceOutputDue(const LineSource& s) { return IdleOutputDue(s.outSince); }

}  // namespace tamlex::platform::line
