// Random keys as ncursesw's wget_wch reports them through the sysop's key
// decoding. Each key is five bytes: the low bit of the first says a function key
// code (KEY_CODE_YES, its code taken from KEY_MIN to KEY_MAX) or a character (OK),
// the next four the value. Invariants: every key adds nothing, one byte that is
// not 0, or 0 and one of the PC's scan codes, so the bytes always read back as
// keys; an ASCII character gives itself (DEL gives Backspace); a character
// outside ASCII gives its CP437 letter from 128 up, never a control key.
#include <curses.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/cp437.h"
#include "platform/local/keyboard.h"
#include "platform/local/terminal_keys.h"

using namespace tamlex::base;
using namespace tamlex::platform::local;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool KnownScan(uint8_t scan) {
  static constexpr uint8_t kScans[] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, kScanUp, kScanDown,
                                       kScanLeft, kScanRight, kScanHome, kScanEnd, kScanPgUp,
                                       kScanPgDn, kScanIns, kScanDel};
  for (uint8_t s : kScans) {
    if (s == scan) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string pending;
  for (size_t at = 0; at + 5 <= size; at += 5) {
    const bool functionKey = (data[at] & 1) != 0;
    const uint32_t value = static_cast<uint32_t>(data[at + 1] | data[at + 2] << 8 | data[at + 3] << 16) |
                           static_cast<uint32_t>(data[at + 4]) << 24;
    const wint_t wc = functionKey ? static_cast<wint_t>(KEY_MIN + value % (KEY_MAX - KEY_MIN + 1))
                                  : static_cast<wint_t>(value % 0x110000);
    const size_t before = pending.size();
    TerminalKeyDecode(functionKey ? KEY_CODE_YES : OK, wc, pending);
    const std::string added = pending.substr(before);
    Check(added.size() <= 2);
    if (added.size() == 2) Check(added[0] == '\0' && KnownScan(static_cast<uint8_t>(added[1])));
    if (added.size() == 1) Check(added[0] != '\0');
    if (!functionKey && !added.empty()) {
      const auto b = static_cast<uint8_t>(added[0]);
      Check(added.size() == 1);
      if (wc == 0x7F) {
        Check(b == '\b');
      } else if (wc < 0x80) {
        Check(b == wc);
      } else {
        Check(b >= 0x80 && Cp437ToUnicode(b) == static_cast<char32_t>(wc));
      }
    }
  }
  // The whole stream reads back as keys.
  for (size_t i = 0; i < pending.size(); ++i) {
    if (pending[i] == '\0') {
      Check(i + 1 < pending.size() && KnownScan(static_cast<uint8_t>(pending[i + 1])));
      ++i;
    }
  }
  return 0;
}
