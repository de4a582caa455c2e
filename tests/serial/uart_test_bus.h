// A recording I/O bus for the UART driver's tests: every access is logged, a
// write is remembered and read back, and the identification and receive buffer
// registers of one UART can be given a script of values.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "platform/pc/ioport.h"

using namespace tamlex::platform::pc;

struct BusAccess {
  char dir;  // 'i' read, 'o' write
  uint16_t port;
  uint8_t value;
  bool operator==(const BusAccess&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const BusAccess& a) {
  return os << a.dir << ' ' << std::hex << a.port << '=' << static_cast<int>(a.value) << std::dec;
}

// Shorthands for expected access lists.
inline BusAccess In(uint16_t port, uint8_t value) { return {'i', port, value}; }
inline BusAccess Out(uint16_t port, uint8_t value) { return {'o', port, value}; }

struct RecordingBus {
  std::vector<BusAccess> log;
  std::map<uint16_t, uint8_t> regs;  // value a read returns: the last write, or a preset
  std::map<uint16_t, uint8_t> latch;  // divisor bytes of the scripted UART
  uint16_t scriptBase = 0;
  std::deque<uint8_t> idScript;       // reads of scriptBase + 2; 01h once it runs out
  std::deque<uint8_t> dataScript;     // reads of scriptBase + 0
  int idReads = 0;

  static RecordingBus*& Current() {
    static RecordingBus* bus = nullptr;
    return bus;
  }
  static uint8_t InFn(uint16_t port) { return Current()->Read(port); }
  static void OutFn(uint16_t port, uint8_t value) { Current()->Write(port, value); }

  // The divisor latch of the scripted UART while its line control bit 7 is set.
  uint8_t* Latched(uint16_t port) {
    if ((port == scriptBase || port == scriptBase + 1) && (regs[scriptBase + 3] & 0x80)) return &latch[port];
    return nullptr;
  }
  uint8_t Read(uint16_t port) {
    uint8_t v = regs[port];
    if (uint8_t* l = Latched(port)) {
      v = *l;
    } else if (port == scriptBase + 2) {
      // A handler that never stops reading the identification register is stuck.
      if (++idReads > 100000) throw std::runtime_error("interrupt handler does not finish its scan");
      v = 0x01;
      if (!idScript.empty()) {
        v = idScript.front();
        idScript.pop_front();
      }
    } else if (port == scriptBase && !dataScript.empty()) {
      v = dataScript.front();
      dataScript.pop_front();
    }
    log.push_back(In(port, v));
    return v;
  }
  void Write(uint16_t port, uint8_t value) {
    if (uint8_t* l = Latched(port)) {
      *l = value;
    } else {
      regs[port] = value;
    }
    log.push_back(Out(port, value));
  }
  // Puts this bus in front of the machine.
  void Install() {
    Current() = this;
    static const IoBus kBus{InFn, OutFn};
    IoSetBus(&kBus);
  }
  // The log since the last call.
  std::vector<BusAccess> Take() {
    std::vector<BusAccess> out;
    out.swap(log);
    return out;
  }
};
