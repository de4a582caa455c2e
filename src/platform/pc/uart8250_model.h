// Inside the emulated UARTs: the register model (uart8250.cpp) and its line
// side (uart8250_line.cpp) share one record per UART. Only those two files
// include this.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tamlex::platform::line {
struct Channel;
}  // namespace tamlex::platform::line

namespace tamlex::platform::pc {

using line::Channel;


namespace uart8250 {

enum : uint8_t {
  kLsrDataReady = 0x01,
  kLsrErrors = 0x1E,
  kLsrHoldingEmpty = 0x20,
  kLsrTransmitterEmpty = 0x40,
  kMsrDeltas = 0x0F,
  kMsrCts = 0x10,
  kMsrDsr = 0x20,
  kMsrDcd = 0x80,
  kMcrDtr = 0x01,
  kMcrOut2 = 0x08,
  kLcrDivisorLatch = 0x80,
};

struct Uart8250 {
  uint16_t base = 0;
  int com = 0;
  int irq = 0;
  uint8_t rbr = 0, thr = 0, ier = 0, lcr = 0, mcr = 0, scr = 0;
  uint8_t lsr = kLsrHoldingEmpty | kLsrTransmitterEmpty;
  uint8_t msr = 0;
  uint8_t dll = 0x0C, dlm = 0;
  bool holdingEmptyPending = false;  // the transmit interrupt condition
  bool fifoBits = false;
  bool divisorChanged = false;
  bool speedDue = false;  // the line thread applies the divisor
  bool openDue = false;
  bool hangupDue = false;
  // Line side. The service lock is held by whichever thread moves bytes
  // between the channel and the registers (the line thread, or the program's
  // thread when it looks at the UART's status), so the channel sees one caller
  // at a time.
  std::mutex service;
  Channel* attached = nullptr;
  Channel* channel = nullptr;
  std::thread line;
  bool stop = false;
  bool sleeping = false;
  bool kicked = false;  // something changed since the line thread last looked
  // When the program's thread last moved bytes itself (steady clock, ms). While
  // it keeps doing so the line thread stands back instead of racing it.
  std::atomic<int64_t> programServiceMs{-1000000};
  bool lineFull = false;  // the channel did not take the last byte
  bool inboundWaiting = false;  // received bytes wait in `inbound` for the buffer
  int64_t linesCheckedMs = -1;  // when carrier and CTS were last asked for
  std::atomic<int64_t> statusServiceUs{-1000000};  // when a status read last looked at the line
  std::atomic<int64_t> movedUs{-1000000};          // when a byte last moved either way
  bool lineCarrier = false;
  bool lineCts = false;
  int wakeFd = -1;
  uint8_t inbound[512] = {};
  size_t inboundPos = 0, inboundLen = 0;
};

struct UartModels {
  Uart8250 uarts[4];
  uint16_t driven = 0;  // IRQ lines the UARTs have set at least once
  uint16_t levels = 0;  // and the level each was last set to
};

extern UartModels gModels;

// Register side (uart8250.cpp); machine lock held.
void UpdateIrqLines();
bool SetModemLines(Uart8250& u, bool carrier, bool cts, bool dsr);
void HoldingRegisterSent(Uart8250& u);

// Line side (uart8250_line.cpp).
void WakeLine(Uart8250& u);                    // machine lock held
void ServiceNow(Uart8250& u, bool statusRead);  // machine lock not held
void StopLine(Uart8250& u);                    // machine lock not held
void OpenLine(Uart8250& u);                    // machine lock not held

}  // namespace uart8250

}  // namespace tamlex::platform::pc
