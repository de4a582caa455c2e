// The one-caller telnet listener (listen:HOST:PORT): a listening socket, the
// wait for its caller asleep in the idle wait, and the caller's connection as a
// telnet line.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/line/channel_internal.h"

using namespace tamlex::platform::dos;

namespace tamlex::platform::line {

const ChannelBackend kListenBackend = {
    descriptor::Read,          descriptor::Write,       descriptor::Accepting,
    descriptor::Carrier,       descriptor::CarrierSeen, descriptor::ClearToSend,
    descriptor::ClearToSendSeen, descriptor::Unsent,    descriptor::WaitEvents,
    descriptor::PollFd,        descriptor::NoteEvents,  descriptor::WaitWritable,
    descriptor::Discard,       descriptor::Lose,        descriptor::SetSpeed,
    descriptor::SetDtr, descriptor::Close,
};

namespace {

// The listening socket as a source of the idle wait while it waits for its
// caller, and what the wait has seen: a connection to accept, or the watch
// giving the wait up.
struct AcceptWait {
  int listenFd = -1;
  bool connection = false;
  bool givenUp = false;
};

int WatchListener(void* user, short& events) {
  events = POLLIN;
  return static_cast<AcceptWait*>(user)->listenFd;
}

// Readable (or in error, which accept then reports): a caller is there.
bool ListenerReady(void* user, short revents) {
  if (revents != 0) static_cast<AcceptWait*>(user)->connection = true;
  return revents != 0;
}

// Ends the wait for a caller: a connection, a hang-up, or the watch giving up,
// asked each time the wait wakes (a key from the sysop wakes it).
bool CallerOrGiveUp(void* user) {
  AcceptWait& w = *static_cast<AcceptWait*>(user);
  if (w.connection || ProgramHangupRequested()) return true;
  w.givenUp = ChannelGetWaitWatch().giveUp != nullptr && ChannelGetWaitWatch().giveUp();
  return w.givenUp;
}

}  // namespace

// Waits for one telnet caller on HOST:PORT, saying so where the watch shows it
// (standard error without one).
Channel* ChannelOpenListen(const ChannelValue& value, std::string& reason) {
  const int fd = ChannelListen(value.host, value.port, reason);
  if (fd < 0) return nullptr;
  const std::string waiting = "Tamlex: waiting for a telnet caller on " + value.host + ":" + value.port;
  if (ChannelGetWaitWatch().show != nullptr) {
    ChannelGetWaitWatch().show(waiting);
  } else {
    std::fprintf(stderr, "%s\n", waiting.c_str());
  }
  return ChannelAcceptCaller(fd, value.charset, reason);
}

// A listening socket for one caller.
int ChannelListen(const std::string& host, const std::string& port, std::string& reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    reason = host + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  for (addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      reason = host + ":" + port + ": " + std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(list);
  return fd;
}

// Accepts the one caller; the listener is closed either way. The wait sleeps
// in the idle wait over the listener, the sysop's keyboard and the hangup
// pipe, with no time-out: a connection, a key that gives the wait up, or the
// BBS hanging the door up ends it at once.
Channel* ChannelAcceptCaller(int listenFd, LineCharset charset, std::string& reason) {
  AcceptWait wait;
  wait.listenFd = listenFd;
  IdleSource source;
  source.user = &wait;
  source.watch = WatchListener;
  source.ready = ListenerReady;
  const int handle = IdleAddSource(source);
  int fd = -1;
  for (;;) {
    IdleWaitUntil(CallerOrGiveUp, &wait, kIdleForever);
    if (ProgramHangupRequested()) {
      reason = "hung up while waiting for a caller";
      break;
    }
    if (wait.givenUp) {
      reason = "the wait for a caller was given up";
      break;
    }
    if (!wait.connection) continue;
    wait.connection = false;
    fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) break;
    // A caller who went again before the accept: the wait goes on.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      reason = std::string("accept: ") + std::strerror(errno);
      break;
    }
  }
  IdleRemoveSource(handle);
  close(listenFd);
  if (fd < 0) return nullptr;
  return ChannelOpenFds(fd, fd, ChannelKind::kListen, true, true, charset);
}

}  // namespace tamlex::platform::line
