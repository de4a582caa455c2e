// A descriptor the BBS handed over (fd:N): a socket, a pipe, or a serial line
// (a terminal is raw with its modem lines read, as a device path is).
#include <fcntl.h>

#include <string>

#include "platform/line/channel_internal.h"

namespace tamlex::platform::line {

const ChannelBackend kFdBackend = {
    descriptor::Read,          descriptor::Write,       descriptor::Accepting,
    descriptor::Carrier,       descriptor::CarrierSeen, descriptor::ClearToSend,
    descriptor::ClearToSendSeen, descriptor::Unsent,    descriptor::WaitEvents,
    descriptor::PollFd,        descriptor::NoteEvents,  descriptor::WaitWritable,
    descriptor::Discard,       descriptor::Lose,        descriptor::SetSpeed,
    descriptor::SetDtr, descriptor::Close,
};

// The channel over an inherited descriptor; it must be open.
Channel* ChannelOpenFd(const ChannelValue& value, std::string& reason) {
  if (fcntl(value.fd, F_GETFD) < 0) {
    reason = "fd:" + std::to_string(value.fd) + " is not an open descriptor";
    return nullptr;
  }
  return ChannelOpenFds(value.fd, value.fd, ChannelKind::kFd, true, value.telnet, value.charset);
}

}  // namespace tamlex::platform::line
