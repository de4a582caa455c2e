// The memory line for tests: the test's side pushes what the caller sends,
// takes what the program sent, and sets the carrier and CTS. The test's far
// end may run on a thread of its own, so the line is guarded; its eventfd is
// readable after every change the test makes, which is what the idle wait
// watches.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "platform/dos/program.h"
#include "platform/line/channel_internal.h"

using namespace tamlex::platform::dos;

namespace tamlex::platform::line {

struct MemoryLine {
  std::mutex mutex;
  int wake = -1;
  std::string in;   // sent by the test's caller, not yet read
  std::string out;  // sent by the program, not yet taken by the test
  bool carrier = true;
  bool cts = true;
  bool dtr = true;
  // What the far end holds before the test takes it; 0 for no bound. With a
  // bound the line tells how much it holds unsent, as a socket does.
  size_t room = 0;
};

namespace {

// Tells whoever waits on the line that its test changed something; called
// with the mutex held.
void Wake(MemoryLine& m) {
  if (m.wake < 0) return;
  const uint64_t one = 1;
  ssize_t n = write(m.wake, &one, sizeof one);
  (void)n;  // a full counter still reads as readable
}

ssize_t Read(Channel& c, uint8_t* buf, size_t max) {
  MemoryLine& m = *c.memory;
  std::lock_guard<std::mutex> lock(m.mutex);
  const size_t got = m.in.size() < max ? m.in.size() : max;
  if (got == 0) return -1;
  std::memcpy(buf, m.in.data(), got);
  m.in.erase(0, got);
  return static_cast<ssize_t>(got);
}

size_t Write(Channel& c, const uint8_t* buf, size_t len) {
  MemoryLine& m = *c.memory;
  std::lock_guard<std::mutex> lock(m.mutex);
  if (!m.cts) return 0;
  size_t take = len;
  if (m.room > 0) {
    const size_t free = m.out.size() < m.room ? m.room - m.out.size() : 0;
    take = len < free ? len : free;
  }
  m.out.append(reinterpret_cast<const char*>(buf), take);
  return take;
}

bool Cts(Channel& c) {
  std::lock_guard<std::mutex> lock(c.memory->mutex);
  return c.memory->cts;
}

bool Carrier(Channel& c) {
  std::lock_guard<std::mutex> lock(c.memory->mutex);
  return c.memory->carrier && !c.peerGone;
}

// A bounded far end holds what the test has not taken; an unbounded one tells nothing.
long Unsent(Channel& c) {
  std::lock_guard<std::mutex> lock(c.memory->mutex);
  return c.memory->room > 0 ? static_cast<long>(c.memory->out.size()) : -1;
}

// The line's notices tell of every change, so they are always watched.
short WaitEvents(const Channel&, bool) { return POLLIN; }
int PollFd(const Channel& c) { return c.memory->wake; }

// Takes the notice.
void NoteEvents(Channel& c, short) {
  uint64_t count = 0;
  ssize_t n = read(c.memory->wake, &count, sizeof count);
  (void)n;
}

// Nothing to wait on: time passes.
void WaitWritable(Channel&, int maxMs) { DelayMs(static_cast<unsigned>(maxMs)); }

void DropInput(Channel& c) {
  std::lock_guard<std::mutex> lock(c.memory->mutex);
  c.memory->in.clear();
}

void Discard(Channel& c, bool input) {
  if (input) DropInput(c);
}

void SetSpeed(Channel&, long) {}

// DTR is recorded; lowered, it takes the carrier with it.
void SetDtr(Channel& c, bool on) {
  std::lock_guard<std::mutex> lock(c.memory->mutex);
  c.memory->dtr = on;
  if (!on) c.memory->carrier = false;
  Wake(*c.memory);
}

void Close(Channel& c) {
  if (c.memory->wake >= 0) close(c.memory->wake);
  delete c.memory;
  c.memory = nullptr;
}

}  // namespace

const ChannelBackend kMemoryBackend = {
    Read,     Write,     Cts,      Carrier,  Carrier, Cts,     Cts,     Unsent, WaitEvents,
    PollFd,   NoteEvents, WaitWritable, Discard, DropInput, SetSpeed, SetDtr, Close,
};

// A memory channel with carrier and CTS on.
Channel* ChannelOpenMemory() {
  Channel* c = new Channel;
  c->kind = ChannelKind::kMemory;
  c->backend = &kMemoryBackend;
  c->memory = new MemoryLine;
  c->memory->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ChannelStartStallClock(c);
  return c;
}

// Bytes the caller "sends" to the program.
void ChannelMemoryPush(Channel* c, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(c->memory->mutex);
  c->memory->in += bytes;
  Wake(*c->memory);
}

// Everything the program has sent so far.
std::string ChannelMemoryTake(Channel* c) {
  std::lock_guard<std::mutex> lock(c->memory->mutex);
  std::string out;
  out.swap(c->memory->out);
  return out;
}

// At most max bytes of what the program has sent, the oldest first.
std::string ChannelMemoryTake(Channel* c, size_t max) {
  std::lock_guard<std::mutex> lock(c->memory->mutex);
  const size_t n = c->memory->out.size() < max ? c->memory->out.size() : max;
  std::string out = c->memory->out.substr(0, n);
  c->memory->out.erase(0, n);
  return out;
}

// Bounds what the far end holds before the test takes it.
void ChannelMemorySetRoom(Channel* c, size_t room) {
  std::lock_guard<std::mutex> lock(c->memory->mutex);
  c->memory->room = room;
}

// Sets the memory line's carrier.
void ChannelMemorySetCarrier(Channel* c, bool on) {
  std::lock_guard<std::mutex> lock(c->memory->mutex);
  c->memory->carrier = on;
  Wake(*c->memory);
}

// Whether the program holds the memory line's DTR up.
bool ChannelMemoryDtr(Channel* c) {
  std::lock_guard<std::mutex> lock(c->memory->mutex);
  return c->memory->dtr;
}

// Sets the memory line's clear-to-send; while it is off nothing is taken.
void ChannelMemorySetCts(Channel* c, bool on) {
  std::lock_guard<std::mutex> lock(c->memory->mutex);
  c->memory->cts = on;
  Wake(*c->memory);
}

}  // namespace tamlex::platform::line
