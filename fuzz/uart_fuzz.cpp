// Random register writes and reads on the emulated UART of COM1 and its 8259,
// with the line (a memory channel) receiving bytes and changing carrier and CTS
// between them, and a small interrupt handler on IRQ 4 that reads what the
// identification register names. Invariants: every byte the line receives was,
// in order, written to the holding register (bytes may be lost, none invented);
// every byte read while data was ready arrived on the line, in order; the
// identification register holds one of the 8250's values (with the 16550's FIFO
// bits); the line status never shows errors; the scratch, line control, modem
// control, interrupt enable and divisor registers read back what was written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/line/channel.h"
#include "platform/pc/ioport.h"
#include "platform/pc/pc.h"
#include "support/test_support.h"

using namespace tamlex::platform::line;
using namespace tamlex::platform::pc;

namespace {

constexpr uint16_t kBase = 0x3F8;
constexpr uint8_t kIrq4Vector = 0x0C;

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Model {
  std::mutex mutex;
  std::string written;  // bytes written to the holding register
  size_t writtenMatched = 0;
  std::string arrived;  // bytes pushed onto the line
  size_t arrivedMatched = 0;
  uint8_t lcr = 0, mcr = 0, ier = 0, scr = 0, dll = 0x0C, dlm = 0;
};
Model gModel;

bool Follow(const std::string& s, size_t& at, char ch) {
  const size_t found = s.find(ch, at);
  if (found == std::string::npos) return false;
  at = found + 1;
  return true;
}

// A received byte: it must be the next arrived byte or a later one.
void Received(uint8_t b) {
  std::lock_guard<std::mutex> lock(gModel.mutex);
  Check(Follow(gModel.arrived, gModel.arrivedMatched, static_cast<char>(b)));
}

void CheckIdentification(uint8_t iir) {
  const uint8_t id = iir & 0x0F;
  Check(id == 0x01 || id == 0x00 || id == 0x02 || id == 0x04 || id == 0x06 || id == 0x0C);
  Check((iir & 0x30) == 0);
  Check((iir & 0xC0) == 0 || (iir & 0xC0) == 0xC0);
}

// IRQ 4: each pending condition as the identification register names it.
void Handler() {
  for (int round = 0; round < 4; ++round) {
    const uint8_t iir = inb(kBase + 2);
    CheckIdentification(iir);
    if (iir & 0x01) break;
    switch (iir & 0x0F) {
      case 0x04:
      case 0x0C:
      case 0x06: {
        const uint8_t lsr = inb(kBase + 5);
        if ((lsr & 0x01) && !(gModel.lcr & 0x80)) Received(inb(kBase));
        break;
      }
      case 0x00:
        inb(kBase + 6);
        break;
      default:
        break;
    }
  }
  outb(0x20, 0x20);
}

void TakeOutput(Channel* line) {
  const std::string out = ChannelMemoryTake(line);
  std::lock_guard<std::mutex> lock(gModel.mutex);
  for (char ch : out) Check(Follow(gModel.written, gModel.writtenMatched, ch));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetAll();
  {
    std::lock_guard<std::mutex> lock(gModel.mutex);
    gModel.written.clear();
    gModel.arrived.clear();
    gModel.writtenMatched = gModel.arrivedMatched = 0;
    gModel.lcr = gModel.mcr = gModel.ier = gModel.scr = gModel.dlm = 0;
    gModel.dll = 0x0C;
  }
  Channel* line = ChannelOpenMemory();
  PcSerialAttach(1, line);
  PcSetVector(kIrq4Vector, Handler);
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  while (at < size) {
    const uint8_t op = next();
    switch (op % 6) {
      case 0: {
        const uint8_t value = next();
        if (op & 0x80) {  // the interrupt controller: mask or end of interrupt
          outb((op & 0x40) ? 0x21 : 0x20, value);
          break;
        }
        const int reg = (op >> 3) & 7;
        disable();
        outb(static_cast<uint16_t>(kBase + reg), value);
        const bool latch = gModel.lcr & 0x80;
        {
          std::lock_guard<std::mutex> lock(gModel.mutex);
          if (reg == 0 && !latch) gModel.written += static_cast<char>(value);
          if (reg == 0 && latch) gModel.dll = value;
          if (reg == 1 && latch) gModel.dlm = value;
          if (reg == 1 && !latch) gModel.ier = value & 0x0F;
          if (reg == 3) gModel.lcr = value;
          if (reg == 4) gModel.mcr = value & 0x1F;
          if (reg == 7) gModel.scr = value;
        }
        enable();
        break;
      }
      case 1: {
        const int reg = (op >> 3) & 7;
        disable();
        const bool latch = gModel.lcr & 0x80;
        const uint8_t value = inb(static_cast<uint16_t>(kBase + reg));
        if (reg == 0 && latch) Check(value == gModel.dll);
        if (reg == 1) Check(value == (latch ? gModel.dlm : gModel.ier));
        if (reg == 2) CheckIdentification(value);
        if (reg == 3) Check(value == gModel.lcr);
        if (reg == 4) Check(value == gModel.mcr);
        if (reg == 5) Check((value & 0x9E) == 0);
        if (reg == 7) Check(value == gModel.scr);
        enable();
        break;
      }
      case 2: {
        std::string bytes;
        for (int n = next() % 16; n > 0; --n) bytes += static_cast<char>(next());
        {
          std::lock_guard<std::mutex> lock(gModel.mutex);
          gModel.arrived += bytes;
        }
        ChannelMemoryPush(line, bytes);
        break;
      }
      case 3:
        ChannelMemorySetCarrier(line, (op & 8) != 0);
        ChannelMemorySetCts(line, (op & 16) != 0);
        break;
      case 4: {  // the program polls for a byte with interrupts off
        disable();
        const uint8_t lsr = inb(kBase + 5);
        Check((lsr & 0x9E) == 0);
        if ((lsr & 0x01) && !(gModel.lcr & 0x80)) Received(inb(kBase));
        enable();
        break;
      }
      default:
        TakeOutput(line);
        break;
    }
  }
  PcReset();
  TakeOutput(line);
  ChannelClose(line);
  return 0;
}
