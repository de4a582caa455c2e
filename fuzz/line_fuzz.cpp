// The caller's line as outside input: random bytes from a telnet client with
// UTF-8 keys, through a real socket channel ("fd:N,telnet,utf8"). Invariants:
// whatever the split of the input into two deliveries, the program receives the
// same bytes and the client the same answers; answers are only whole
// negotiation triples; the program never gets more bytes than were sent.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/line/channel.h"

using namespace tamlex::platform::line;

namespace {

struct Outcome {
  std::string data;
  std::string replies;
};

// Everything readable on a raw descriptor now.
std::string Drain(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Delivers input in two pieces split at `at` and collects both directions.
Outcome Run(const uint8_t* data, size_t size, size_t at) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
  std::string reason;
  Channel* c = ChannelOpenValue("fd:" + std::to_string(sv[0]) + ",telnet,utf8", reason);
  if (c == nullptr) std::abort();
  Drain(sv[1]);  // the door's opening offers
  Outcome o;
  const size_t parts[2][2] = {{0, at}, {at, size}};
  for (const auto& part : parts) {
    if (part[1] > part[0] && send(sv[1], data + part[0], part[1] - part[0], 0) < 0) std::abort();
    uint8_t buf[1024];
    for (size_t n; (n = ChannelRead(c, buf, sizeof buf)) > 0;) o.data.append(reinterpret_cast<char*>(buf), n);
  }
  o.replies = Drain(sv[1]);
  ChannelClose(c);
  close(sv[1]);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const Outcome whole = Run(data, size, size);
  if (whole.data.size() > size) std::abort();
  if (whole.replies.size() % 3 != 0) std::abort();
  for (size_t i = 0; i < whole.replies.size(); i += 3) {
    const auto cmd = static_cast<uint8_t>(whole.replies[i + 1]);
    if (static_cast<uint8_t>(whole.replies[i]) != 255 || cmd < 251) std::abort();
  }
  if (size > 1) {
    const Outcome split = Run(data, size, data[0] % size);
    if (split.data != whole.data || split.replies != whole.replies) std::abort();
  }
  return 0;
}
