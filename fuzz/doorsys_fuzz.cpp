// Random DOOR.SYS contents through the reader: it must not crash, and what it
// stores must fit the session record (names of at most 31 characters, a known
// graphics mode, a local session exactly when no port is named).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "door/dropfile/session.h"
#include "platform/dos/program.h"
#include "platform/local/screen.h"
#include "door/dropfile/session_testing.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::dropfile;

namespace {

// The scratch directory that is drive C: for the run.
const std::string& ScratchDir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/tamlex-doorsys-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) abort();
    return std::string(made);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    ClockUseTestTime(true);
    EnvOverride("TAMLEX_DRIVE_C", ScratchDir());
    return true;
  }();
  (void)ready;
  const std::string path = ScratchDir() + "/DOOR.SYS";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);

  SessionReset();
  ScreenReset();
  SessionState().dropFileKind = kDoorSys;
  SessionState().dropFilePath = "C:\\";
  ReadDropFile();

  if (SessionState().callerFirstName.size() > kNameWidth) abort();
  if (SessionState().callerLastName.size() > kNameWidth) abort();
  const uint8_t g = SessionState().graphicsMode;
  if (g != kGraphicsPlain && g != kGraphicsAnsi && g != kGraphicsRip) abort();
  if (SessionState().localMode != (SessionState().comPort == 0)) abort();
  return 0;
}
