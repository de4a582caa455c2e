// The transfers every descriptor line shares (the BBS's stdio, an inherited
// descriptor, a TCP connection, a telnet caller, and under its own speed and
// flushes a serial line): non-blocking reads and writes, the carrier from the
// descriptor's hang-up or a serial line's DCD, clear-to-send from CTS or the
// backlog. Descriptors that came from the BBS (stdio, fd:N) are never switched
// to non-blocking mode, since that flag is shared with the BBS's own copy:
// sockets use MSG_DONTWAIT and everything else is polled before each transfer.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/line/channel_internal.h"

using namespace tamlex::platform::dos;

namespace tamlex::platform::line {

namespace descriptor {

namespace {

// A write to a polled descriptor that is not a socket: small enough that a
// descriptor reporting room takes it without blocking.
constexpr size_t kPolledWriteChunk = 256;
// How often a serial line's modem lines are asked while the program looks at
// them without an event to go by.
constexpr uint64_t kModemLinesMs = 1000;

// The errors that mean the other end is no longer there.
bool LineGoneError(int err) { return err != EAGAIN && err != EWOULDBLOCK && err != EINTR; }

}  // namespace

short PollNow(int fd, short events) {
  pollfd p{fd, events, 0};
  if (poll(&p, 1, 0) <= 0) return 0;
  return p.revents;
}

void AskModemLines(Channel& c) {
  int lines = 0;
  if (ioctl(c.readFd, TIOCMGET, &lines) != 0) return;
  c.dcdSeen = (lines & TIOCM_CAR) != 0;
  c.ctsSeen = (lines & TIOCM_CTS) != 0;
  c.linesAskedMs = ClockMs();
}

ssize_t Read(Channel& c, uint8_t* buf, size_t max) {
  if (c.isSocket) {
    const ssize_t n = recv(c.readFd, buf, max, MSG_DONTWAIT);
    if (n < 0 && !LineGoneError(errno)) return -1;
    return n < 0 ? 0 : n;
  }
  if (!c.nonBlocking) {
    const short ev = PollNow(c.readFd, POLLIN);
    if (ev == 0) return -1;
    if (!(ev & POLLIN)) return 0;  // hang-up or error with nothing left to read
  }
  const ssize_t n = read(c.readFd, buf, max);
  if (n == 0 && c.nonBlocking) return 0;
  if (n < 0 && !LineGoneError(errno)) return -1;
  return n < 0 ? 0 : n;
}

size_t Write(Channel& c, const uint8_t* buf, size_t len) {
  ssize_t n = 0;
  if (c.isSocket) {
    n = send(c.writeFd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
  } else if (c.nonBlocking) {
    n = write(c.writeFd, buf, len);  // takes what fits without waiting
  } else {
    const short ev = PollNow(c.writeFd, POLLOUT);
    if (ev & (POLLERR | POLLHUP | POLLNVAL)) {
      c.peerGone = true;
      return 0;
    }
    if (!(ev & POLLOUT)) return 0;
    n = write(c.writeFd, buf, len < kPolledWriteChunk ? len : kPolledWriteChunk);
  }
  if (n < 0) {
    if (LineGoneError(errno)) c.peerGone = true;
    return 0;
  }
  return static_cast<size_t>(n);
}

bool Accepting(Channel&) { return true; }

// DCD on a serial line; elsewhere a hang-up or an error on either descriptor
// is the other end gone.
bool Carrier(Channel& c) {
  if (c.peerGone) return false;
  if (c.modemLines) {
    AskModemLines(c);
    return c.dcdSeen;
  }
  const short ev = PollNow(c.readFd, POLLIN | (c.isSocket ? POLLRDHUP : 0));
  bool gone = (ev & (POLLERR | POLLNVAL | POLLHUP | POLLRDHUP)) != 0;
  if (!gone && c.writeFd != c.readFd) gone = (PollNow(c.writeFd, POLLOUT) & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  if (gone) c.peerGone = true;
  return !c.peerGone;
}

bool CarrierSeen(Channel& c) {
  if (c.peerGone) return false;
  if (c.modemLines && ClockMs() - c.linesAskedMs >= kModemLinesMs) AskModemLines(c);
  return !c.modemLines || c.dcdSeen;
}

// CTS on a serial line; elsewhere, that the line has taken everything handed
// to it so far.
bool ClearToSend(Channel& c) {
  if (c.peerGone) return false;
  if (c.modemLines) {
    AskModemLines(c);
    return c.ctsSeen;
  }
  ChannelFlushOutbound(&c);
  return c.outbound.empty();
}

bool ClearToSendSeen(Channel& c) {
  if (c.peerGone) return false;
  if (c.modemLines) {
    if (ClockMs() - c.linesAskedMs >= kModemLinesMs) AskModemLines(c);
    return c.ctsSeen;
  }
  return c.outbound.empty();
}

// Bytes the kernel still holds for sending on the descriptor.
long Unsent(Channel& c) {
  int queued = 0;
  if (ioctl(c.writeFd, TIOCOUTQ, &queued) == 0) return queued;
  return -1;
}

// Input when wanted, room while output waits, a socket's hang-up always.
short WaitEvents(const Channel& c, bool wantInput) {
  if (c.peerGone) return 0;
  short events = wantInput ? POLLIN : 0;
  if (!c.outbound.empty()) events |= POLLOUT;
  if (c.isSocket) events |= POLLRDHUP;
  return events;
}

int PollFd(const Channel& c) { return c.readFd; }

// A hang-up or an error is looked into at once, room goes to the backlog.
void NoteEvents(Channel& c, short revents) {
  if (revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) ChannelCarrier(&c);
  if (revents & POLLOUT) ChannelFlushOutbound(&c);
}

void WaitWritable(Channel& c, int maxMs) {
  if (c.peerGone) {
    DelayMs(static_cast<unsigned>(maxMs));
    return;
  }
  pollfd p{c.writeFd, POLLOUT, 0};
  poll(&p, 1, maxMs);
}

// What the kernel holds stays: a descriptor the BBS shares is not flushed.
void Discard(Channel&, bool) {}

void Lose(Channel&) {}

void SetSpeed(Channel&, long) {}

// A serial line's DTR; a socket lowered is shut down both ways; a pipe has none.
void SetDtr(Channel& c, bool on) {
  if (c.modemLines) {
    int dtr = TIOCM_DTR;
    ioctl(c.readFd, on ? TIOCMBIS : TIOCMBIC, &dtr);
    return;
  }
  if (!on && c.isSocket && !c.peerGone) shutdown(c.readFd, SHUT_RDWR);
}

void Close(Channel& c) {
  if (!c.ownsFds) return;
  if (c.readFd >= 0) close(c.readFd);
  if (c.writeFd >= 0 && c.writeFd != c.readFd) close(c.writeFd);
}

}  // namespace descriptor


}  // namespace tamlex::platform::line
