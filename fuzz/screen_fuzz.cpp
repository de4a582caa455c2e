// Random Screen.dat files through DisplayFile, shown to a caller on the FOSSIL
// line and on the local screen through the ANSI interpreter. The first byte
// picks the section, the second the graphics level and whether the local screen
// is off, the third how many of the next bytes the caller types during the
// display (Ctrl-S, Ctrl-C, Ctrl-K); the rest is the file. Invariants: no
// run-time stop; the caller receives the section's text exactly (a prefix of
// them when a break key came), the section taken here on its own; the local
// cursor stays in the window and row 25 is never drawn on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/console/console.h"
#include "door/console/display.h"
#include "door/dropfile/session_testing.h"
#include "fuzz_caller.h"
#include "fuzz_scratch.h"
#include "platform/local/screen.h"
#include "platform/local/screen_testing.h"
#include "serial/port.h"
#include "support/test_support.h"

using namespace tamlex::platform::local;
using namespace tamlex::platform::line;
using namespace tamlex::dropfile;
using namespace tamlex::console;
using namespace tamlex::serial;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Section n of a display file: the bytes after the n-th mark up to the next one
// or to a Ctrl-Z, which ends a section's text.
std::string Section(const std::string& file, int n) {
  size_t at = 0;
  for (int marks = 0; marks < n; ++marks) {
    at = file.find(static_cast<char>(kSectionMark), at);
    if (at == std::string::npos) return "";
    ++at;
  }
  const size_t end = file.find_first_of(std::string{static_cast<char>(kSectionMark), '\x1a'}, at);
  return file.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int section = data[0] % 6;
  const uint8_t mode = data[1];
  const size_t keyCount = data[2] % 4 < size - 3 ? data[2] % 4 : size - 3;
  const std::string keys(reinterpret_cast<const char*>(data + 3), keyCount);
  const std::string file(reinterpret_cast<const char*>(data + 3 + keyCount), size - 3 - keyCount);
  const std::string path =
      fuzzscratch::Write("Screen.dat", reinterpret_cast<const uint8_t*>(file.data()), file.size());

  ResetAll();
  Channel* line = fuzzcaller::Open();
  SessionState().graphicsMode = static_cast<uint8_t>(mode & 7);
  SessionState().localScreenOff = (mode & 8) != 0;
  ScreenSetWindow(1, 1, kScreenCols, kScreenRows - 1);
  ChannelMemoryPush(line, keys);
  bool exhausted = false;
  const int halt = RunUntilHalt([&] {
    try {
      DisplayFile(static_cast<uint8_t>(section), path);
    } catch (const KeysExhausted&) {
      exhausted = true;  // Ctrl-S waited for a key that never came
    }
  });
  Check(halt == -1);
  Check(!StopFlag());
  PortDrainOutput();
  const std::string sent = ChannelMemoryTake(line);
  const std::string shown = Section(file, section);
  const bool broken = keys.find_first_of("\x03\x0b\x13") != std::string::npos;
  if (!broken && !exhausted) {
    Check(sent.compare(0, shown.size(), shown) == 0);
  } else {
    // All of the text, a part of it (a pause that waits for ever), or a part
    // and the break's line end, whose CR may also be the text's next byte.
    const auto startsText = [&](size_t n) { return n <= shown.size() && shown.compare(0, n, sent, 0, n) == 0; };
    const bool whole = sent.compare(0, shown.size(), shown) == 0;
    const bool brokeOff = sent.size() >= 2 && sent.compare(sent.size() - 2, 2, "\r\n") == 0 &&
                          startsText(sent.size() - 2);
    Check(whole || startsText(sent.size()) || brokeOff);
  }
  Check(ScreenMutable().cursorCol >= 1 && ScreenMutable().cursorCol <= kScreenCols);
  Check(ScreenMutable().cursorRow >= 1 && ScreenMutable().cursorRow <= kScreenRows - 1);
  for (int col = 0; col < kScreenCols; ++col) {
    const ScreenCell& cell = ScreenMutable().cells[kScreenRows - 1][col];
    Check(cell.ch == ' ' && cell.attr == 7);
  }
  fuzzcaller::Close(line);
  return 0;
}
