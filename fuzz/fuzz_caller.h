// The caller's line for the fuzz targets: the resident FOSSIL driver on INT 14h
// serving COM1 from a memory channel, opened through the door's port operations
// as a session on a line would open it.
#pragma once
#include <string>

#include "door/dropfile/session_testing.h"
#include "platform/line/channel.h"
#include "platform/pc/fossil_driver.h"
#include "serial/port.h"

namespace fuzzcaller {

// Opens the caller's line on a fresh memory channel; the session is no longer local.
inline tamlex::platform::line::Channel* Open() {
  using namespace tamlex::platform;
  tamlex::dropfile::SessionState().localMode = false;
  tamlex::dropfile::SessionState().comPort = 1;
  line::Channel* channel = line::ChannelOpenMemory();
  pc::FossilDriverInstall();
  pc::FossilDriverAttach(1, channel);
  std::string identity;
  tamlex::serial::PortUseFossil(identity);
  tamlex::serial::PortOpen(1);
  return channel;
}

// Lets go of the line: the driver first, then the channel.
inline void Close(tamlex::platform::line::Channel* channel) {
  tamlex::platform::pc::FossilDriverReset();
  tamlex::platform::line::ChannelClose(channel);
}

}  // namespace fuzzcaller
