// Random Config.RA files, and random RA directories, through ReadHostConfig. The
// first byte says whether RA names the file's directory (low bit clear) or the
// text of the next (first byte / 2) % 32 bytes; the rest is the file.
// Invariants: with the file found, MinPasswordLength is its byte 1539 and a file
// too short for it is the run-time stop 100; a directory that holds no
// Config.RA shows the error line and sets the stop flag, leaving
// MinPasswordLength alone; the path is always RA's text, a separator and the name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/app_testing.h"
#include "door/console/display.h"
#include "door/dropfile/session_testing.h"
#include "fuzz_scratch.h"
#include "platform/dos/program.h"
#include "platform/local/screen.h"
#include "support/test_support.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::dropfile;
using namespace tamlex::console;
using namespace tamlex::app;

namespace {

constexpr size_t kOffset = 1539;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool ownText = (data[0] & 1) != 0;
  size_t textLength = ownText ? (data[0] >> 1) % 32 : 0;
  if (textLength > size - 1) textLength = size - 1;
  std::string ra(reinterpret_cast<const char*>(data + 1), textLength);
  const uint8_t* file = data + 1 + textLength;
  const size_t fileSize = size - 1 - textLength;
  fuzzscratch::Write("Config.RA", file, fileSize);
  if (!ownText) ra = fuzzscratch::Dir();

  ResetAll();
  SessionState().localMode = true;
  EnvOverride("RA", ra);
  const std::string path = HostConfigPath();
  Check(path.size() >= 10 && path.compare(path.size() - 9, 9, "Config.RA") == 0);
  Check(path.compare(0, ra.size(), ra) == 0);
  const char separator = path[path.size() - 10];
  Check(separator == '\\' || separator == '/');
  AppMutable().MinPasswordLength = 77;
  const int halt = RunUntilHalt([] { ReadHostConfig(); });
  if (!ownText) {
    Check(!StopFlag());
    if (fileSize > kOffset) {
      Check(halt == -1 && App().MinPasswordLength == file[kOffset]);
    } else {
      Check(halt == 100 && App().MinPasswordLength == 77);
    }
  } else {
    Check(halt == -1 || halt == 100);
    if (StopFlag()) {
      Check(App().MinPasswordLength == 77);
      Check(ScreenRowText(5).compare(9, 25, "ERROR RA Variable Not Set") == 0);
    }
  }
  return 0;
}
