// Random INT 14h calls into the resident FOSSIL driver, with random registers,
// COM1 and COM2 each on a memory channel and the line changing between calls.
// Each step is an operation byte and its arguments: a call (AH, AL, port choice,
// BX = CX = 69DCh or not, ES, DI, CX), bytes arriving from the caller, the
// carrier and CTS, or the test side taking what was sent. Invariants: what
// reaches a line is, in order, a part of what was sent to that port with 01h
// (purged bytes may be missing, nothing else appears); what 02h returns is, in
// order, a part of what arrived on that port's line; a port answers 03h with its
// always-set bit while it is open and with 0 after 05h; 04h on a bound port
// answers 1954h; a port outside COM1 to COM9 is left alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/line/channel.h"
#include "platform/pc/fossil_driver.h"
#include "platform/pc/intcall.h"
#include "support/test_support.h"

using namespace tamlex::platform::line;
using namespace tamlex::platform::pc;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct LineModel {
  Channel* channel = nullptr;
  std::string sent;       // every byte given to 01h
  size_t sentMatched = 0;  // how far the line's bytes have been found in sent
  std::string arrived;    // every byte pushed onto the line
  size_t arrivedMatched = 0;
  bool open = false;      // 04h answered, or a call that uses the line found it
  bool closed = false;    // 05h came last
};

// Finds ch in s from at on; false when it is not there.
bool Follow(const std::string& s, size_t& at, char ch) {
  const size_t found = s.find(ch, at);
  if (found == std::string::npos) return false;
  at = found + 1;
  return true;
}

// Checks what the line received against what the door sent.
void TakeOutput(LineModel& m) {
  for (char ch : ChannelMemoryTake(m.channel)) Check(Follow(m.sent, m.sentMatched, ch));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetAll();
  LineModel lines[2];
  for (int i = 0; i < 2; ++i) {
    lines[i].channel = ChannelOpenMemory();
    FossilDriverAttach(i + 1, lines[i].channel);
  }
  FossilDriverInstall();
  static constexpr uint16_t kPorts[4] = {0, 1, 9, 0xFFFF};
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  try {
    while (at < size) {
      const uint8_t op = next();
      switch (op % 4) {
        case 0: {
          Registers r;
          r.setAh(next());
          r.setAl(next());
          const uint8_t pick = next();
          r.dx = kPorts[pick % 4];
          if (pick & 4) r.bx = r.cx = 0x69DC;
          r.es = static_cast<uint16_t>(next() << 8 | next());
          r.di = static_cast<uint16_t>(next() << 8 | next());
          if (!(pick & 4)) r.cx = next();
          const uint8_t function = r.ah();
          const uint8_t al = r.al();
          IntCall(0x14, r);
          if (r.dx > 1) {
            Check(r.ax == static_cast<uint16_t>(function << 8 | al));
            break;
          }
          LineModel& m = lines[r.dx];
          switch (function) {
            case 0x00: case 0x01: case 0x02: case 0x03: case 0x08: case 0x09: case 0x0A:
              if (!m.closed) m.open = true;
              break;
            case 0x04:
              Check(r.ax == 0x1954);
              m.open = true;
              m.closed = false;
              break;
            case 0x05:
              m.open = false;
              m.closed = true;
              break;
            default:
              break;
          }
          if (function == 0x01 && m.open) m.sent += static_cast<char>(al);
          if (function == 0x02 && m.open && (r.ax & 0xFF00) == 0) {
            Check(Follow(m.arrived, m.arrivedMatched, static_cast<char>(r.al())));
          }
          if (function == 0x03) Check(m.open ? (r.ax & 0x0008) != 0 : r.ax == 0);
          break;
        }
        case 1: {
          LineModel& m = lines[(op >> 2) & 1];
          std::string bytes;
          for (int n = next() % 16; n > 0; --n) bytes += static_cast<char>(next());
          m.arrived += bytes;
          ChannelMemoryPush(m.channel, bytes);
          break;
        }
        case 2: {
          LineModel& m = lines[(op >> 2) & 1];
          ChannelMemorySetCarrier(m.channel, (op & 8) != 0);
          ChannelMemorySetCts(m.channel, (op & 16) != 0);
          break;
        }
        default:
          TakeOutput(lines[(op >> 2) & 1]);
          break;
      }
    }
  } catch (const KeysExhausted&) {
    // 02h waited on a live line that stayed silent: the test idle wait ends it here.
  }
  for (LineModel& m : lines) TakeOutput(m);
  FossilDriverReset();
  for (LineModel& m : lines) ChannelClose(m.channel);
  return 0;
}
