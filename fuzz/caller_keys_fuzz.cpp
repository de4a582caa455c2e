// Random bytes from the caller's line through the console's key decoding, once
// all at once and once spread out with pauses shorter than the Escape window
// between the bytes that are not NUL.
// Invariants: both give the same keys; no key is 0, Ctrl-A or Ctrl-N; and no
// key comes from nothing: a key sequence takes at least three of the bytes
// that are not NUL, Ctrl-A or Ctrl-N, any other key one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "door/console/console.h"
#include "door/dropfile/session.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/local/keyboard.h"
#include "platform/pc/intcall.h"
#include "support/test_support.h"
#include "door/dropfile/session_testing.h"
#include "serial/port_testing.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::platform::pc;
using namespace tamlex::serial;
using namespace tamlex::dropfile;
using namespace tamlex::console;

namespace {

struct Arriving {
  uint8_t ch;
  uint64_t atMs;
};
std::vector<Arriving> gBytes;
size_t gNext = 0;

// Stops the process when an invariant breaks.
void Check(bool ok) {
  if (!ok) std::abort();
}

bool Ready() { return gNext < gBytes.size() && gBytes[gNext].atMs <= ClockMs(); }

// A FOSSIL driver whose receive side plays the bytes at their times.
void Fossil(Registers& r) {
  switch (r.ah()) {
    case 0x02:
      r.ax = Ready() ? gBytes[gNext++].ch : 0;
      break;
    case 0x03:
      r.ax = static_cast<uint16_t>((Ready() ? 0x0100 : 0) | 0x6080);
      break;
    case 0x04:
      r.ax = 0x1954;
      break;
    default:
      break;
  }
}

// The clock runs on to the next byte; with none left the keys ran out.
void Idle(int maxMs) {
  if (gNext < gBytes.size()) {
    DelayMs(static_cast<unsigned>(maxMs));
    return;
  }
  KeyboardCheckExhausted();
}

// Every key the console delivers for the bytes, with whether it was a cursor key.
std::vector<std::pair<uint8_t, bool>> Keys(const uint8_t* data, size_t size, bool spread) {
  ResetAll();
  SessionState().localMode = false;
  SessionState().comPort = 1;
  PortMutable().driverKind = kDriverFossil;
  IntSetHandler(0x14, Fossil);
  IdleSetHook(Idle);
  gBytes.clear();
  gNext = 0;
  uint64_t at = ClockMs();
  for (size_t i = 0; i < size; ++i) {
    // A NUL reads as no byte at all, so it takes no time of the window.
    if (spread && data[i] != 0) at += (data[i] * 31u + i) % kEscapeWindowMs;
    gBytes.push_back({data[i], at});
  }
  std::vector<std::pair<uint8_t, bool>> keys;
  try {
    for (;;) {
      const uint8_t key = ConsoleReadKey();
      keys.push_back({key, Console().lastKeyWasSequence});
    }
  } catch (const KeysExhausted&) {
    // Every byte has been read.
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto together = Keys(data, size, false);
  Check(Keys(data, size, true) == together);
  size_t counted = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0 && data[i] != 1 && data[i] != 14) ++counted;
  }
  size_t accounted = 0;
  for (const auto& [key, sequence] : together) {
    Check(key != 0 && key != 1 && key != 14);
    accounted += sequence ? 3 : 1;
  }
  // A sequence the door knows is at least three bytes; one it does not know,
  // or one another byte broke off, gives no key at all.
  Check(accounted <= counted);
  return 0;
}
