// Feeds random bytes to the local ANSI interpreter on a clean 80 x 24 window and
// checks that the cursor stays inside the window, that row 25 outside it keeps
// its blank cells in attribute 7, and that the interpreter's own state stays in
// its ranges. Every attribute byte is a legal PC attribute; a colour looked up
// outside its table is what a sanitizer build (TAMLEX_SANITIZE) catches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/console/ansi.h"
#include "platform/local/screen.h"
#include "door/console/console_testing.h"
#include "platform/local/screen_testing.h"

using namespace tamlex::platform::local;
using namespace tamlex::console;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScreenReset();
  ScreenSetWindow(1, 1, kScreenCols, kScreenRows - 1);
  AnsiStateReset();
  for (size_t i = 0; i < size; ++i) AnsiLocalChar(data[i]);

  if (ScreenMutable().cursorCol < 1 || ScreenMutable().cursorCol > kScreenCols) std::abort();
  if (ScreenMutable().cursorRow < 1 || ScreenMutable().cursorRow > kScreenRows - 1) std::abort();
  if (AnsiMutable().colourIndex > 7 || AnsiMutable().sequenceLength > kAnsiMaxSequence) std::abort();
  for (int col = 0; col < kScreenCols; ++col) {
    const ScreenCell& cell = ScreenMutable().cells[kScreenRows - 1][col];
    if (cell.ch != ' ' || cell.attr != 7) std::abort();
  }
  return 0;
}
