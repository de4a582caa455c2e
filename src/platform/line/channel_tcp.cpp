// An outgoing TCP connection (tcp:HOST:PORT): connected within a bounded time,
// then a socket line like any other.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/line/channel_internal.h"

namespace tamlex::platform::line {

namespace {
// Bounds each address on its own, not the whole open: a name with three silent addresses can take
// 30 seconds, plus the lookup.
constexpr int kConnectTimeoutMs = 10000;
}  // namespace

// Entries are matched by position, so their order must follow the fields of ChannelBackend.
const ChannelBackend kTcpBackend = {
    descriptor::Read,          descriptor::Write,       descriptor::Accepting,
    descriptor::Carrier,       descriptor::CarrierSeen, descriptor::ClearToSend,
    descriptor::ClearToSendSeen, descriptor::Unsent,    descriptor::WaitEvents,
    descriptor::PollFd,        descriptor::NoteEvents,  descriptor::WaitWritable,
    descriptor::Discard,       descriptor::Lose,        descriptor::SetSpeed,
    descriptor::SetDtr, descriptor::Close,
};

// Connects to HOST:PORT, waiting a bounded time for the other side to answer.
Channel* ChannelOpenTcp(const ChannelValue& value, std::string& reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(value.host.c_str(), value.port.c_str(), &hints, &list);
  if (rc != 0) {
    reason = value.host + ": " + gai_strerror(rc);
    return nullptr;
  }
  // Stands if no socket can be made at all; a failed connect overwrites it. It also remains after
  // success, so only a null return gives it meaning.
  reason = value.host + ":" + value.port + ": no address answered";
  int fd = -1;
  for (addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) {
    // Non-blocking, so that connect returns at once with EINPROGRESS and the poll below sets the
    // limit.
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int err = 0;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        err = poll(&p, 1, kConnectTimeoutMs) == 1 ? 0 : ETIMEDOUT;
        socklen_t len = sizeof err;
        // Writable only means the attempt has ended; SO_ERROR tells how, 0 for connected or, say,
        // ECONNREFUSED.
        if (err == 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      }
    }
    if (err != 0) {
      reason = value.host + ":" + value.port + ": " + std::strerror(err);
      close(fd);
      // Back to -1, which keeps the loop going to the next address.
      fd = -1;
    }
  }
  freeaddrinfo(list);
  if (fd < 0) return nullptr;
  return ChannelOpenFds(fd, fd, ChannelKind::kTcp, true, value.telnet, value.charset);
}

}  // namespace tamlex::platform::line
