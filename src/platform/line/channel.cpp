// Byte transfers on a channel, over whichever backend its kind has: the telnet
// and character-set layers between the line and the program, the stall clock,
// the line state (carrier, clear-to-send), draining and discarding.
// Every buffer here is bounded: the line is read only when the program has taken
// what came before (and, on a telnet line, only while the answers to the
// client's requests are leaving), and output is encoded a chunk at a time once
// the previous chunk has gone.
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/reset.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/line/channel_internal.h"

using namespace tamlex::platform::dos;

namespace tamlex::platform::line {

namespace {

constexpr size_t kReadChunk = 512;
// Program bytes encoded per ChannelWrite, which bounds the outbound backlog; a
// batch of this size goes out in one write.
constexpr size_t kEncodeChunk = 4096;
// Telnet answers not yet taken by the line beyond which the line is not read:
// a client that sends requests without reading the answers is held back.
constexpr size_t kReplyBacklog = 4096;

// How often the stall clock looks at what the line holds unsent while output
// waits: a sixteenth of the limit, so that a line that stops taking is lost
// within that much of the limit, and a quiet wait wakes only that often.
uint64_t SamplePeriodMs(const Channel* c) {
  const uint64_t period = c->stallLimitMs / 16;
  return period < 50 ? 50 : period;
}

// Looks at what the line holds unsent: the stall clock starts again when the
// far end took bytes since the last look.
void SampleLine(Channel* c) {
  const uint64_t now = ClockMs();
  const long unsent = c->backend->unsent(*c);
  c->unsentKnown = unsent >= 0;
  if (c->unsentKnown && c->unsentSeen >= 0 && c->unsentSeen + static_cast<long>(c->writtenSince) > unsent) {
    c->sendFromMs = now;
  }
  c->unsentSeen = unsent;
  c->writtenSince = 0;
  c->sampleDueMs = now + SamplePeriodMs(c);
}

// Keeps the stall clock: it starts when output begins to wait for the line and
// starts again whenever the far end is seen to take a byte (moved: the line
// accepted bytes); it stops once nothing waits.
void NoteSendState(Channel* c, bool moved) {
  const bool waiting = !c->peerGone && (!c->outbound.empty() || c->refused);
  if (waiting && !c->sendWaiting) {
    c->sendFromMs = ClockMs();
    SampleLine(c);
  } else if (waiting && moved && !c->unsentKnown) {
    c->sendFromMs = ClockMs();
  }
  c->sendWaiting = waiting;
}


// The line is gone (the peer hung up, or it stopped taking output): what waited
// to be sent and what the caller sent that the program has not read are lost.
void LoseLine(Channel* c) {
  c->peerGone = true;
  c->outbound.clear();
  c->inbound.clear();
  c->refused = false;
  c->sendWaiting = false;
  c->backend->lose(*c);
}

// Whether output has waited the stall limit without the far end taking a
// byte; the line is sampled first when a sample is due.
bool SendStalled(Channel* c) {
  if (!c->sendWaiting) return false;
  if (c->unsentKnown && ClockMs() >= c->sampleDueMs) SampleLine(c);
  return ClockMs() - c->sendFromMs >= c->stallLimitMs;
}

// Program bytes as the caller's terminal receives them. Bytes below 80h pass
// unchanged even with UTF-8 on, so control codes and escape sequences work.
void EncodeOutbound(Channel* c, const uint8_t* buf, size_t len, std::string& wire) {
  std::string text;
  const uint8_t* bytes = buf;
  size_t count = len;
  if (ChannelSpeaksUtf8(c)) {
    CharsetEncodeUtf8(buf, len, text);
    bytes = reinterpret_cast<const uint8_t*>(text.data());
    count = text.size();
  }
  if (c->telnet) {
    TelnetEncode(bytes, count, wire);
  } else {
    wire.append(reinterpret_cast<const char*>(bytes), count);
  }
}

// Reads one chunk from the line into the inbound bytes for the program; false
// when the line had nothing, or when the telnet answers of earlier chunks are
// still waiting for the line (the rest stays in the kernel meanwhile).
bool FillChunk(Channel* c) {
  if (c->telnet && c->outbound.size() >= kReplyBacklog) {
    ChannelFlushOutbound(c);
    if (c->outbound.size() >= kReplyBacklog) return false;
  }
  if (c->peerGone) return false;
  uint8_t raw[kReadChunk];
  const ssize_t n = c->backend->read(*c, raw, sizeof raw);
  if (n < 0) return false;
  if (n == 0) {
    c->peerGone = true;
    return false;
  }
  const size_t got = static_cast<size_t>(n);
  std::string data;
  if (c->telnet) {
    std::string reply;
    TelnetDecode(c->telnetState, raw, got, data, reply);
    c->outbound += reply;
    ChannelFlushOutbound(c);
  } else {
    data.assign(reinterpret_cast<const char*>(raw), got);
  }
  CharsetDecodeKeys(c->keys, ChannelSpeaksUtf8(c), data, c->inbound);
  return true;
}

// Reads until the program has bytes or the line has no more. A chunk can be all
// telnet commands; the next one is looked at at once, within a bound so that a
// flood of commands cannot hold the program up.
void FillInbound(Channel* c) {
  for (int chunk = 0; chunk < 16 && c->inbound.empty(); ++chunk) {
    if (!FillChunk(c)) break;
  }
  // On a CP437 line a UTF-8 character is taken whole when its bytes came
  // together; the start of one with nothing after it yet is code page 437.
  if (ChannelSpeaksUtf8(c)) return;
  for (int chunk = 0; chunk < 16 && CharsetKeysHeld(c->keys); ++chunk) {
    if (!FillChunk(c)) break;
  }
  CharsetFlushKeys(c->keys, false, c->inbound);
}

// Terminals in raw mode that must get their modes back when the program ends,
// also when no one closes their channel (a UART line, a host-kept FOSSIL).
struct RestoreState {
  std::vector<Channel*> channels;
  bool inChain = false;
  ExitProc next = nullptr;
};

RestoreState gRestore;

// The character set of the lines that name none.
LineCharset gRunCharset = LineCharset::kUnnamed;

// End-of-program handler: every raw terminal back to the modes it had.
void RestoreTerminalsAtExit() {
  gRestore.inChain = false;
  for (Channel* c : gRestore.channels) {
    tcsetattr(c->readFd, TCSANOW, &c->savedTermios);
    c->restoreTermios = false;
  }
  gRestore.channels.clear();
  ExitProcSet(gRestore.next);
}

}  // namespace

// Pushes the outbound backlog to the line as far as it goes.
void ChannelFlushOutbound(Channel* c) {
  bool moved = false;
  while (!c->outbound.empty() && !c->peerGone) {
    const size_t n = c->backend->write(*c, reinterpret_cast<const uint8_t*>(c->outbound.data()), c->outbound.size());
    if (n == 0) break;
    c->outbound.erase(0, n);
    c->writtenSince += n;
    moved = true;
  }
  if (c->peerGone) c->outbound.clear();
  NoteSendState(c, moved);
}

// Makes sure the channel's terminal modes come back at the end of the program.
void ChannelRestoreAtExit(Channel* c) {
  if (!gRestore.inChain) {
    gRestore.next = ExitProcGet();
    ExitProcSet(RestoreTerminalsAtExit);
    gRestore.inChain = true;
  }
  gRestore.channels.push_back(c);
}

// Forgets the terminals to restore, the handler and the run's settings (tests
// start clean).
void ChannelReset() {
  gRestore = RestoreState{};
  gRunCharset = LineCharset::kUnnamed;
  ChannelResetBindings();
}

// The run's character set, for lines whose value names none.
void ChannelSetRunCharset(LineCharset charset) { gRunCharset = charset; }
LineCharset ChannelRunCharset() { return gRunCharset; }

// The line's own character set, else the run's.
bool ChannelSpeaksUtf8(const Channel* c) {
  if (c == nullptr) return false;
  const LineCharset set = c->charset != LineCharset::kUnnamed ? c->charset : gRunCharset;
  return set == LineCharset::kUtf8;
}

// Gives a new channel the stall limit in force.
void ChannelStartStallClock(Channel* c) { c->stallLimitMs = static_cast<uint64_t>(ChannelStallSeconds()) * 1000; }

// Hands out the bytes the line has for the program now; nothing once it is gone.
size_t ChannelRead(Channel* c, uint8_t* buf, size_t max) {
  if (c == nullptr || max == 0) return 0;
  if (c->inbound.empty()) FillInbound(c);
  if (c->peerGone) {
    c->inbound.clear();
    return 0;
  }
  const size_t n = c->inbound.size() < max ? c->inbound.size() : max;
  std::memcpy(buf, c->inbound.data(), n);
  c->inbound.erase(0, n);
  return n;
}

// Takes program bytes as far as the line accepts them (none: just pushes the backlog). Once the line is gone,
// bytes are taken and lost, as on a modem line without a carrier.
size_t ChannelWrite(Channel* c, const uint8_t* buf, size_t len) {
  if (c == nullptr) return 0;
  ChannelFlushOutbound(c);
  if (len == 0) return 0;
  if (c->peerGone) return len;
  size_t take = 0;
  if (c->outbound.empty() && c->backend->accepting(*c)) {
    take = len < kEncodeChunk ? len : kEncodeChunk;
    EncodeOutbound(c, buf, take, c->outbound);
    ChannelFlushOutbound(c);
  }
  c->refused = take == 0;
  NoteSendState(c, false);
  return take;
}

// The line's carrier: DCD on a serial line, else the other end still there; in
// either case not a line that has taken nothing for the stall limit while output
// waited. A peer that hung up is gone at once, however much it sent before.
bool ChannelCarrier(Channel* c) {
  if (c == nullptr) return false;
  if (!c->peerGone && SendStalled(c)) LoseLine(c);
  const bool wasGone = c->peerGone;
  const bool on = c->backend->carrier(*c);
  if (c->peerGone && !wasGone) LoseLine(c);
  return on;
}

// Whether the line takes output now: CTS on a serial line; elsewhere, that the
// line has taken everything handed to it so far. Output a line does not take
// then waits here, where the stall clock sees it (the kernel's readiness to
// write, which wants a good part of its buffer free, would hold the door back
// with nothing waiting and no stall to see).
bool ChannelClearToSend(Channel* c) { return c != nullptr && c->backend->clearToSend(*c); }

// The carrier as last seen; a serial line's modem lines are asked again when
// the last answer is a second old, and a line that has taken nothing for the
// stall limit is lost now.
bool ChannelCarrierSeen(Channel* c) {
  if (c == nullptr) return false;
  if (!c->peerGone && c->sendWaiting && SendStalled(c)) LoseLine(c);
  return c->backend->carrierSeen(*c);
}

// Clear-to-send as last seen: CTS on a serial line, no backlog elsewhere.
bool ChannelClearToSendSeen(Channel* c) { return c != nullptr && c->backend->clearToSendSeen(*c); }

// Output waiting for the descriptor to take it.
bool ChannelOutputPending(const Channel* c) { return c != nullptr && !c->peerGone && !c->outbound.empty(); }

// When a line whose output waits counts as stalled (kIdleNoDeadline: never).
uint64_t ChannelStallDeadline(const Channel* c) {
  if (c == nullptr || c->peerGone || !c->sendWaiting) return kIdleNoDeadline;
  const uint64_t limit = c->sendFromMs + c->stallLimitMs;
  return c->unsentKnown && c->sampleDueMs < limit ? c->sampleDueMs : limit;
}

// What the backend waits for: input when wanted, room while output waits.
// While the telnet answers wait for the line, input is left unread on purpose:
// the wait sleeps until the line takes them (or the stall deadline).
short ChannelWaitEvents(const Channel* c, bool wantInput) {
  if (c == nullptr) return 0;
  if (c->telnet && c->outbound.size() >= kReplyBacklog) wantInput = false;
  return c->backend->waitEvents(*c, wantInput);
}

// Takes a memory channel's notice, or looks at a line that reported a hang-up
// or an error, or room for its backlog.
void ChannelNoteEvents(Channel* c, short revents) {
  if (c != nullptr) c->backend->noteEvents(*c, revents);
}

// Waits at most maxMs for room to write.
void ChannelWaitWritable(Channel* c, int maxMs) {
  if (c == nullptr) {
    DelayMs(static_cast<unsigned>(maxMs));
    return;
  }
  c->backend->waitWritable(*c, maxMs);
}

// Waits until written data has left, giving up after maxMs or when the line goes.
bool ChannelDrain(Channel* c, int maxMs) {
  if (c == nullptr) return false;
  const uint64_t start = ClockMs();
  for (;;) {
    ChannelFlushOutbound(c);
    if (c->peerGone || !ChannelCarrier(c)) return false;
    if (c->outbound.empty() && c->backend->unsent(*c) <= 0) return true;
    if (ClockMs() - start >= static_cast<uint64_t>(maxMs)) return false;
    DelayMs(5);
  }
}

// Throws away output not yet sent.
void ChannelDiscardOutput(Channel* c) {
  if (c == nullptr) return;
  c->outbound.clear();
  c->refused = false;
  NoteSendState(c, false);
  c->backend->discard(*c, false);
}

// Throws away input not yet taken by the program (telnet answers still go out).
void ChannelDiscardInput(Channel* c) {
  if (c == nullptr) return;
  c->backend->discard(*c, true);
  c->inbound.clear();
  c->keys = KeyDecoder{};
  for (int chunk = 0; chunk < 64; ++chunk) {
    FillInbound(c);
    if (c->inbound.empty()) break;
    c->inbound.clear();
  }
}

// Lowers or raises the line's DTR. Lowering it hangs the caller up wherever the
// door can: a serial line's modem sees DTR drop, a socket is shut down both ways
// (so the caller goes even though the BBS still holds its copy), a memory line
// records it and loses its carrier. The BBS's standard input and output, and
// pipes, have nothing to drop: the BBS decides what becomes of that caller.
void ChannelSetDtr(Channel* c, bool on) {
  if (c != nullptr) c->backend->setDtr(*c, on);
}

// The descriptor to wait on.
int ChannelPollFd(const Channel* c) { return c == nullptr ? -1 : c->backend->pollFd(*c); }

// The kind the channel was opened as.
ChannelKind ChannelGetKind(const Channel* c) { return c == nullptr ? ChannelKind::kNone : c->kind; }

// Sets a serial line's speed; other kinds have none.
void ChannelSetSpeed(Channel* c, long bitsPerSecond) {
  if (c != nullptr) c->backend->setSpeed(*c, bitsPerSecond);
}

// Ends the channel: output still queued is lost, a terminal gets its modes back.
void ChannelClose(Channel* c) {
  if (c == nullptr) return;
  if (c->restoreTermios) tcsetattr(c->readFd, TCSANOW, &c->savedTermios);
  gRestore.channels.erase(std::remove(gRestore.channels.begin(), gRestore.channels.end(), c),
                          gRestore.channels.end());
  c->backend->close(*c);
  delete c;
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kLine, 0, ChannelReset};
}  // namespace

}  // namespace tamlex::platform::line
