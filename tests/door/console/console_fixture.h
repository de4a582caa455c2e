// Shared set-up for the console tests: a clean platform, session and console,
// and a recording FOSSIL driver on interrupt 14h that stands for the caller.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door/console/ansi.h"
#include "door/console/console.h"
#include "door/console/display.h"
#include "door/console/watch.h"
#include "door/dropfile/session.h"
#include "platform/dos/program.h"
#include "platform/local/keyboard.h"
#include "platform/local/screen.h"
#include "platform/pc/intcall.h"
#include "serial/port.h"
#include "support/test_support.h"
#include "door/console/console_testing.h"
#include "door/dropfile/session_testing.h"
#include "serial/port_testing.h"

using namespace tamlex::platform::local;
using namespace tamlex::platform::pc;
using namespace tamlex::serial;
using namespace tamlex::dropfile;
using namespace tamlex::console;

// What the caller's side saw and what it will send. A queued key becomes
// visible once `after` characters have been sent to the caller and the test
// clock has reached `atMs`.
struct FakeLine {
  struct Incoming {
    uint8_t ch;
    size_t after;
    uint64_t atMs = 0;
  };
  std::string sent;
  std::vector<Incoming> incoming;
  bool carrier = true;
  std::vector<uint8_t> functions;  // AH of every call but send and status
  int statusCalls = 0;
};
inline FakeLine gLine;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // A session with a caller on the line, or a local one.
  void Remote();
  void Local();
};

namespace console_test_detail {

// The first queued key that the caller has "typed" by now, or nullptr.
inline FakeLine::Incoming* Ready() {
  if (gLine.incoming.empty() || gLine.incoming.front().after > gLine.sent.size()) return nullptr;
  if (gLine.incoming.front().atMs > tamlex::platform::dos::ClockMs()) return nullptr;
  return &gLine.incoming.front();
}

// The FOSSIL functions the console reaches: send, receive, status; the rest are
// recorded by number.
inline void FakeFossil(Registers& r) {
  switch (r.ah()) {
    case 0x01:
      gLine.sent.push_back(static_cast<char>(r.al()));
      break;
    case 0x02: {
      FakeLine::Incoming* in = Ready();
      r.ax = in ? in->ch : 0;
      if (in) gLine.incoming.erase(gLine.incoming.begin());
      break;
    }
    case 0x03:
      ++gLine.statusCalls;
      r.ax = static_cast<uint16_t>((Ready() ? 0x0100 : 0) | (gLine.carrier ? 0x80 : 0) | 0x6000);
      break;
    case 0x04:
      gLine.functions.push_back(r.ah());
      r.ax = 0x1954;
      break;
    default:
      gLine.functions.push_back(r.ah());
      break;
  }
}

}  // namespace console_test_detail

// Queues keys from the caller, visible after `after` characters were sent.
inline void LineQueue(const std::string& keys, size_t after = 0) {
  for (char c : keys) gLine.incoming.push_back({static_cast<uint8_t>(c), after});
}

// Queues keys from the caller that arrive once the test clock reaches atMs.
inline void LineQueueAt(const std::string& keys, uint64_t atMs) {
  for (char c : keys) gLine.incoming.push_back({static_cast<uint8_t>(c), 0, atMs});
}

// An idle wait for tests whose caller types later on the test clock: the
// clock runs on to the next byte; with nothing more to come the keys ran out.
inline void IdleUntilCallerTypes(int maxMs) {
  if (!gLine.incoming.empty() && gLine.incoming.front().atMs > tamlex::platform::dos::ClockMs()) {
    tamlex::platform::dos::DelayMs(static_cast<unsigned>(maxMs));
    return;
  }
  KeyboardCheckExhausted();
}

// True when the driver received function `ah`.
inline bool LineGot(uint8_t ah) {
  for (uint8_t f : gLine.functions) {
    if (f == ah) return true;
  }
  return false;
}

// Attribute byte of the local screen for a foreground (0-31) on a background.
inline uint8_t Attr(int fg, int bg) {
  return static_cast<uint8_t>((fg & 15) | ((bg & 7) << 4) | (fg >= 16 ? 0x80 : 0));
}

// Clean platform, session, console and interpreter, a caller on a FOSSIL line.
inline void ConsoleTest::SetUp() {
  ResetAll();
  gLine = FakeLine{};
  PortMutable().driverKind = kDriverFossil;
  IntSetHandler(0x14, console_test_detail::FakeFossil);
  ScreenSetWindow(1, 1, 80, 24);
  Remote();
}

inline void ConsoleTest::Remote() {
  SessionState().localMode = false;
  SessionState().comPort = 1;
}

inline void ConsoleTest::Local() { SessionState().localMode = true; }
