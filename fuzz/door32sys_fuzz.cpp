// Random DOOR32.SYS contents through the reader: it must not crash, and what it
// stores must fit the session record (names of at most 31 characters, a known
// graphics mode). A run it lets go on is either local with no port, or on COM1
// with the line bound to a socket or terminal it handed over (or left to
// TAMLEX_COM1); a run it ends says why in exactly one line. Each ended run also
// writes that line on standard error: -close_fd_mask=2 keeps it out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/dropfile/session.h"
#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/local/screen.h"
#include "door/dropfile/session_testing.h"
#include "fuzz_scratch.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::line;
using namespace tamlex::platform::local;
using namespace tamlex::dropfile;

namespace {

struct Halted {
  int code;
};

[[noreturn]] void ThrowHalt(int code) { throw Halted{code}; }
void ThrowingHalt(int code) { ThrowHalt(code); }

// The descriptor number of an "fd:N" or "fd:N,telnet" binding, -1 otherwise.
int BoundDescriptor(const std::string& value, bool& telnet) {
  telnet = false;
  if (value.rfind("fd:", 0) != 0) return -1;
  std::string number = value.substr(3);
  const size_t comma = number.find(',');
  if (comma != std::string::npos) {
    if (number.substr(comma) != ",telnet") return -1;
    telnet = true;
    number.erase(comma);
  }
  if (number.empty() || number.size() > 10 || number.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::atoi(number.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzscratch::Write("DOOR32.SYS", data, size);

  ProgramReset();
  ProgramSetHaltHook(ThrowingHalt);
  ClockUseTestTime(true);
  EnvOverride("TAMLEX_DRIVE_C", fuzzscratch::Dir());
  ChannelReset();
  SessionReset();
  ScreenReset();
  SessionState().dropFileKind = kDoorSys;
  SessionState().dropFilePath = "C:\\";
  bool ended = false;
  try {
    ReadDropFile();
  } catch (const Halted& h) {
    if (h.code != 0) abort();
    ended = true;
  }

  if (SessionState().callerFirstName.size() > kNameWidth) abort();
  if (SessionState().callerLastName.size() > kNameWidth) abort();
  const uint8_t g = SessionState().graphicsMode;
  if (g != kGraphicsPlain && g != kGraphicsAnsi && g != kGraphicsRip) abort();
  if (ended) {
    if (ProgramLastWordsList().size() != 1) abort();
    if (ProgramLastWordsList()[0].rfind("Tamlex: DOOR32.SYS ", 0) != 0) abort();
    if (!ChannelPortValue(1).empty()) abort();  // nothing bound for a line it refused
    return 0;
  }
  if (!ProgramLastWordsList().empty()) abort();
  if (SessionState().localMode) {
    if (SessionState().comPort != 0 || !ChannelPortValue(1).empty()) abort();
    return 0;
  }
  if (SessionState().comPort != 1) abort();
  bool telnet = false;
  const int fd = BoundDescriptor(ChannelPortValue(1), telnet);
  if (fd < 1) abort();  // TAMLEX_COM1 is unset here, so a line must have been handed over
  const DescriptorKind kind = ChannelDescriptorKind(fd);
  if (telnet ? kind != DescriptorKind::kSocket : kind != DescriptorKind::kSocket && kind != DescriptorKind::kTerminal)
    abort();
  return 0;
}
