// The BBS's own standard input and output as the caller's line: descriptors the
// door does not own and never switches to non-blocking mode; a terminal there
// is raw until the channel closes (see ChannelOpenFds).
#include <unistd.h>

#include "platform/dos/program.h"
#include "platform/line/channel_internal.h"

using namespace tamlex::platform::dos;

namespace tamlex::platform::line {

namespace {
// The BBS decides what becomes of a caller on its own standard input and output.
void KeepDtr(Channel&, bool) {}
}  // namespace

const ChannelBackend kStdioBackend = {
    descriptor::Read,          descriptor::Write,       descriptor::Accepting,
    descriptor::Carrier,       descriptor::CarrierSeen, descriptor::ClearToSend,
    descriptor::ClearToSendSeen, descriptor::Unsent,    descriptor::WaitEvents,
    descriptor::PollFd,        descriptor::NoteEvents,  descriptor::WaitWritable,
    descriptor::Discard,       descriptor::Lose,        descriptor::SetSpeed,
    KeepDtr, descriptor::Close,
};

// Standard output is the caller's from now on: the program's own messages go elsewhere.
Channel* ChannelOpenStdio(const ChannelValue& value) {
  ProgramSetStdoutReserved(true);
  return ChannelOpenFds(STDIN_FILENO, STDOUT_FILENO, ChannelKind::kStdio, false, value.telnet, value.charset);
}

}  // namespace tamlex::platform::line
