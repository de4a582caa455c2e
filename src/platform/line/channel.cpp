// Byte transfers on a channel: non-blocking reads and writes on its descriptors
// (or its memory buffers), the telnet and character-set layers between the line and the
// program, the line state (carrier, clear-to-send), draining and discarding.
// Descriptors that came from the BBS (stdio, fd:N) are never switched to
// non-blocking mode, since that flag is shared with the BBS's own copy: sockets
// use MSG_DONTWAIT and everything else is polled before each transfer.
// Every buffer here is bounded: the line is read only when the program has taken
// what came before (and, on a telnet line, only while the answers to the
// client's requests are leaving), and output is encoded a chunk at a time once
// the previous chunk has gone.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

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

// A write to a polled descriptor that is not a socket: small enough that a
// descriptor reporting room takes it without blocking.
constexpr size_t kPolledWriteChunk = 256;
constexpr size_t kReadChunk = 512;
// Program bytes encoded per ChannelWrite, which bounds the outbound backlog; a
// batch of this size goes out in one write.
constexpr size_t kEncodeChunk = 4096;
// How often a serial line's modem lines are asked while the program looks at
// them without an event to go by.
constexpr uint64_t kModemLinesMs = 1000;
// Telnet answers not yet taken by the line beyond which the line is not read:
// a client that sends requests without reading the answers is held back.
constexpr size_t kReplyBacklog = 4096;

// Whether a descriptor reports any of the events now.
short PollNow(int fd, short events) {
  pollfd p{fd, events, 0};
  if (poll(&p, 1, 0) <= 0) return 0;
  return p.revents;
}

// The errors that mean the other end is no longer there.
bool LineGoneError(int err) { return err != EAGAIN && err != EWOULDBLOCK && err != EINTR; }

// Reads what the descriptor has now; -1 when nothing is there, 0 at end of line.
ssize_t RawRead(Channel* c, uint8_t* buf, size_t max) {
  if (c->isSocket) {
    const ssize_t n = recv(c->readFd, buf, max, MSG_DONTWAIT);
    if (n < 0 && !LineGoneError(errno)) return -1;
    return n < 0 ? 0 : n;
  }
  if (!c->nonBlocking) {
    const short ev = PollNow(c->readFd, POLLIN);
    if (ev == 0) return -1;
    if (!(ev & POLLIN)) return 0;  // hang-up or error with nothing left to read
  }
  const ssize_t n = read(c->readFd, buf, max);
  if (n == 0 && c->nonBlocking) return 0;
  if (n < 0 && !LineGoneError(errno)) return -1;
  return n < 0 ? 0 : n;
}

// Writes what the descriptor accepts now; returns the count, marking a dead line.
size_t RawWrite(Channel* c, const uint8_t* buf, size_t len) {
  ssize_t n = 0;
  if (c->isSocket) {
    n = send(c->writeFd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
  } else if (c->nonBlocking) {
    n = write(c->writeFd, buf, len);  // takes what fits without waiting
  } else {
    const short ev = PollNow(c->writeFd, POLLOUT);
    if (ev & (POLLERR | POLLHUP | POLLNVAL)) {
      c->peerGone = true;
      return 0;
    }
    if (!(ev & POLLOUT)) return 0;
    n = write(c->writeFd, buf, len < kPolledWriteChunk ? len : kPolledWriteChunk);
  }
  if (n < 0) {
    if (LineGoneError(errno)) c->peerGone = true;
    return 0;
  }
  return static_cast<size_t>(n);
}

// Keeps the stall clock: it starts when output begins to wait for the line and
// starts again whenever the line takes a byte (moved); it stops once nothing waits.
void NoteSendState(Channel* c, bool moved) {
  const bool waiting = !c->peerGone && (!c->outbound.empty() || c->refused);
  if (waiting && (moved || !c->sendWaiting)) c->sendFromMs = ClockMs();
  c->sendWaiting = waiting;
}

// Tells whoever waits on a memory channel that its test changed something;
// called with memMutex held.
void WakeMemory(Channel* c) {
  if (c->memWake < 0) return;
  const uint64_t one = 1;
  ssize_t n = write(c->memWake, &one, sizeof one);
  (void)n;  // a full counter still reads as readable
}

// Asks a serial line for DCD and CTS now.
void AskModemLines(Channel* c) {
  int lines = 0;
  if (ioctl(c->readFd, TIOCMGET, &lines) != 0) return;
  c->dcdSeen = (lines & TIOCM_CAR) != 0;
  c->ctsSeen = (lines & TIOCM_CTS) != 0;
  c->linesAskedMs = ClockMs();
}

// Pushes the outbound backlog to the line as far as it goes.
void FlushOutbound(Channel* c) {
  bool moved = false;
  if (c->kind == ChannelKind::kMemory) {
    std::lock_guard<std::mutex> lock(c->memMutex);
    if (c->memCts && !c->outbound.empty()) {
      c->memOut += c->outbound;
      c->outbound.clear();
      moved = true;
    }
  } else {
    while (!c->outbound.empty() && !c->peerGone) {
      const size_t n = RawWrite(c, reinterpret_cast<const uint8_t*>(c->outbound.data()), c->outbound.size());
      if (n == 0) break;
      c->outbound.erase(0, n);
      moved = true;
    }
  }
  if (c->peerGone) c->outbound.clear();
  NoteSendState(c, moved);
}

// The line is gone (the peer hung up, or it stopped taking output): what waited
// to be sent and what the caller sent that the program has not read are lost.
void LoseLine(Channel* c) {
  c->peerGone = true;
  c->outbound.clear();
  c->inbound.clear();
  c->refused = false;
  c->sendWaiting = false;
  if (c->kind == ChannelKind::kMemory) {
    std::lock_guard<std::mutex> lock(c->memMutex);
    c->memIn.clear();
  }
}

// Whether output has waited the stall limit without the line taking a byte.
bool SendStalled(const Channel* c) {
  return c->sendWaiting && ClockMs() - c->sendFromMs >= c->stallLimitMs;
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
    FlushOutbound(c);
    if (c->outbound.size() >= kReplyBacklog) return false;
  }
  uint8_t raw[kReadChunk];
  size_t got = 0;
  if (c->kind == ChannelKind::kMemory) {
    std::lock_guard<std::mutex> lock(c->memMutex);
    got = c->memIn.size() < sizeof raw ? c->memIn.size() : sizeof raw;
    std::memcpy(raw, c->memIn.data(), got);
    c->memIn.erase(0, got);
  } else {
    if (c->peerGone) return false;
    const ssize_t n = RawRead(c, raw, sizeof raw);
    if (n < 0) return false;
    if (n == 0) {
      c->peerGone = true;
      return false;
    }
    got = static_cast<size_t>(n);
  }
  if (got == 0) return false;
  std::string data;
  if (c->telnet) {
    std::string reply;
    TelnetDecode(c->telnetState, raw, got, data, reply);
    c->outbound += reply;
    FlushOutbound(c);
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
  FlushOutbound(c);
  if (len == 0) return 0;
  if (c->peerGone) return len;
  size_t take = 0;
  if (c->outbound.empty() && (c->kind != ChannelKind::kMemory || ChannelClearToSend(c))) {
    take = len < kEncodeChunk ? len : kEncodeChunk;
    EncodeOutbound(c, buf, take, c->outbound);
    FlushOutbound(c);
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
  if (c->kind == ChannelKind::kMemory) {
    std::lock_guard<std::mutex> lock(c->memMutex);
    return c->memCarrier && !c->peerGone;
  }
  if (c->peerGone) return false;
  if (c->modemLines) {
    AskModemLines(c);
    return c->dcdSeen;
  }
  const short ev = PollNow(c->readFd, POLLIN | (c->isSocket ? POLLRDHUP : 0));
  bool gone = (ev & (POLLERR | POLLNVAL | POLLHUP | POLLRDHUP)) != 0;
  if (!gone && c->writeFd != c->readFd) gone = (PollNow(c->writeFd, POLLOUT) & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  if (gone) LoseLine(c);
  return !c->peerGone;
}

// Whether the line takes output now: CTS on a serial line; elsewhere, that the
// line has taken everything handed to it so far. Output a line does not take
// then waits here, where the stall clock sees it (the kernel's readiness to
// write, which wants a good part of its buffer free, would hold the door back
// with nothing waiting and no stall to see).
bool ChannelClearToSend(Channel* c) {
  if (c == nullptr) return false;
  if (c->kind == ChannelKind::kMemory) {
    std::lock_guard<std::mutex> lock(c->memMutex);
    return c->memCts;
  }
  if (c->peerGone) return false;
  if (c->modemLines) {
    AskModemLines(c);
    return c->ctsSeen;
  }
  FlushOutbound(c);
  return c->outbound.empty();
}

// The carrier as last seen; a serial line's modem lines are asked again when
// the last answer is a second old, and a line that has taken nothing for the
// stall limit is lost now.
bool ChannelCarrierSeen(Channel* c) {
  if (c == nullptr) return false;
  if (!c->peerGone && c->sendWaiting && SendStalled(c)) LoseLine(c);
  if (c->kind == ChannelKind::kMemory) {
    std::lock_guard<std::mutex> lock(c->memMutex);
    return c->memCarrier && !c->peerGone;
  }
  if (c->peerGone) return false;
  if (c->modemLines && ClockMs() - c->linesAskedMs >= kModemLinesMs) AskModemLines(c);
  return !c->modemLines || c->dcdSeen;
}

// Clear-to-send as last seen: CTS on a serial line, no backlog elsewhere.
bool ChannelClearToSendSeen(Channel* c) {
  if (c == nullptr) return false;
  if (c->kind == ChannelKind::kMemory) {
    std::lock_guard<std::mutex> lock(c->memMutex);
    return c->memCts;
  }
  if (c->peerGone) return false;
  if (c->modemLines) {
    if (ClockMs() - c->linesAskedMs >= kModemLinesMs) AskModemLines(c);
    return c->ctsSeen;
  }
  return c->outbound.empty();
}

// Output waiting for the descriptor to take it.
bool ChannelOutputPending(const Channel* c) { return c != nullptr && !c->peerGone && !c->outbound.empty(); }

// When a line whose output waits counts as stalled (kIdleNoDeadline: never).
uint64_t ChannelStallDeadline(const Channel* c) {
  if (c == nullptr || c->peerGone || !c->sendWaiting) return kIdleNoDeadline;
  return c->sendFromMs + c->stallLimitMs;
}

// Input when wanted, room while output waits, a socket's hang-up always; a
// memory channel's notices always.
short ChannelWaitEvents(const Channel* c, bool wantInput) {
  if (c == nullptr) return 0;
  if (c->kind == ChannelKind::kMemory) return POLLIN;
  if (c->peerGone) return 0;
  short events = wantInput ? POLLIN : 0;
  if (!c->outbound.empty()) events |= POLLOUT;
  if (c->isSocket) events |= POLLRDHUP;
  return events;
}

// Takes a memory channel's notice, and looks at a line that reported a
// hang-up or an error, or room for its backlog.
void ChannelNoteEvents(Channel* c, short revents) {
  if (c == nullptr) return;
  if (c->kind == ChannelKind::kMemory) {
    uint64_t count = 0;
    ssize_t n = read(c->memWake, &count, sizeof count);
    (void)n;
    return;
  }
  if (revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) ChannelCarrier(c);
  if (revents & POLLOUT) FlushOutbound(c);
}

// Waits at most maxMs for room to write (a memory channel just lets time pass).
void ChannelWaitWritable(Channel* c, int maxMs) {
  if (c == nullptr || c->kind == ChannelKind::kMemory || c->peerGone) {
    DelayMs(static_cast<unsigned>(maxMs));
    return;
  }
  pollfd p{c->writeFd, POLLOUT, 0};
  poll(&p, 1, maxMs);
}

// Bytes the kernel still holds for sending on the descriptor.
static int KernelOutputQueued(Channel* c) {
  int queued = 0;
  if (ioctl(c->writeFd, TIOCOUTQ, &queued) == 0) return queued;
  return 0;
}

// Waits until written data has left, giving up after maxMs or when the line goes.
bool ChannelDrain(Channel* c, int maxMs) {
  if (c == nullptr) return false;
  const uint64_t start = ClockMs();
  for (;;) {
    FlushOutbound(c);
    if (c->kind == ChannelKind::kMemory) {
      std::lock_guard<std::mutex> lock(c->memMutex);
      if (c->outbound.empty()) return true;
      if (!c->memCarrier) return false;
    } else {
      if (c->peerGone || !ChannelCarrier(c)) return false;
      if (c->outbound.empty() && KernelOutputQueued(c) == 0) return true;
    }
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
  if (c->kind == ChannelKind::kTty) tcflush(c->writeFd, TCOFLUSH);
}

// Throws away input not yet taken by the program (telnet answers still go out).
void ChannelDiscardInput(Channel* c) {
  if (c == nullptr) return;
  if (c->kind == ChannelKind::kMemory) {
    std::lock_guard<std::mutex> lock(c->memMutex);
    c->memIn.clear();
  }
  if (c->kind == ChannelKind::kTty) tcflush(c->readFd, TCIFLUSH);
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
  if (c == nullptr) return;
  if (c->kind == ChannelKind::kMemory) {
    std::lock_guard<std::mutex> lock(c->memMutex);
    c->memDtr = on;
    if (!on) c->memCarrier = false;
    WakeMemory(c);
    return;
  }
  if (c->kind == ChannelKind::kStdio) return;
  if (c->modemLines) {
    int dtr = TIOCM_DTR;
    ioctl(c->readFd, on ? TIOCMBIS : TIOCMBIC, &dtr);
    return;
  }
  if (!on && c->isSocket && !c->peerGone) shutdown(c->readFd, SHUT_RDWR);
}

// The descriptor to wait on for input; a memory channel's notice descriptor.
int ChannelPollFd(const Channel* c) {
  if (c == nullptr) return -1;
  return c->kind == ChannelKind::kMemory ? c->memWake : c->readFd;
}

// The kind the channel was opened as.
ChannelKind ChannelGetKind(const Channel* c) { return c == nullptr ? ChannelKind::kNone : c->kind; }

// Ends the channel: output still queued is lost, a terminal gets its modes back.
void ChannelClose(Channel* c) {
  if (c == nullptr) return;
  if (c->memWake >= 0) close(c->memWake);
  if (c->restoreTermios) tcsetattr(c->readFd, TCSANOW, &c->savedTermios);
  gRestore.channels.erase(std::remove(gRestore.channels.begin(), gRestore.channels.end(), c),
                          gRestore.channels.end());
  if (c->ownsFds) {
    if (c->readFd >= 0) close(c->readFd);
    if (c->writeFd >= 0 && c->writeFd != c->readFd) close(c->writeFd);
  }
  delete c;
}

// A memory channel with carrier and CTS on.
Channel* ChannelOpenMemory() {
  Channel* c = new Channel;
  c->kind = ChannelKind::kMemory;
  c->memWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ChannelStartStallClock(c);
  return c;
}

// Bytes the caller "sends" to the program.
void ChannelMemoryPush(Channel* c, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(c->memMutex);
  c->memIn += bytes;
  WakeMemory(c);
}

// Everything the program has sent so far.
std::string ChannelMemoryTake(Channel* c) {
  std::lock_guard<std::mutex> lock(c->memMutex);
  std::string out;
  out.swap(c->memOut);
  return out;
}

// Sets the memory line's carrier.
void ChannelMemorySetCarrier(Channel* c, bool on) {
  std::lock_guard<std::mutex> lock(c->memMutex);
  c->memCarrier = on;
  WakeMemory(c);
}

// Whether the program holds the memory line's DTR up.
bool ChannelMemoryDtr(Channel* c) {
  std::lock_guard<std::mutex> lock(c->memMutex);
  return c->memDtr;
}

// Sets the memory line's clear-to-send; while it is off nothing is taken.
void ChannelMemorySetCts(Channel* c, bool on) {
  std::lock_guard<std::mutex> lock(c->memMutex);
  c->memCts = on;
  WakeMemory(c);
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kLine, 0, ChannelReset};
}  // namespace

}  // namespace tamlex::platform::line
