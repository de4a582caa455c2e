// The port operations: one global PortDriver and, for each operation, the call
// into the FOSSIL driver (software interrupt 14h, function in AH, port in DX) or
// into the built-in UART driver, chosen by driverKind.
#include "serial/port.h"

#include <cstring>

#include "base/ascii.h"
#include "base/little_endian.h"
#include "base/reset.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/pc/intcall.h"
#include "platform/pc/pc.h"
#include "serial/uart_driver.h"
#include "serial/port_state.h"

using namespace tamlex::base;
using namespace tamlex::platform::dos;
using namespace tamlex::platform::pc;

namespace tamlex::serial {

namespace {
PortDriver gPort;
}  // namespace

const PortDriver& Port() { return gPort; }
PortDriver& PortMutable() { return gPort; }


namespace {

enum : uint8_t {
  kFossilSetLine = 0x00,
  kFossilSend = 0x01,
  kFossilReceive = 0x02,
  kFossilStatus = 0x03,
  kFossilInit = 0x04,
  kFossilDeinit = 0x05,
  kFossilDtr = 0x06,
  kFossilFlushOutput = 0x08,
  kFossilPurgeOutput = 0x09,
  kFossilPurgeInput = 0x0A,
  kFossilInfo = 0x1B,
};

constexpr uint16_t kFossilSignature = 0x1954;
constexpr uint16_t kBnuHighSpeedKey = 0x69DC;
constexpr size_t kIdentityMax = 62;

// One FOSSIL call for the current port; returns the registers it left.
Registers FossilCall(uint8_t function, Registers r = {}) {
  r.setAh(function);
  r.dx = gPort.fossilPort;
  IntCall(0x14, r);
  return r;
}

// The two calls made for every character shown, with only the registers they
// use: a send (AL the character) and the status (AX back).
void FossilSend(uint8_t ch) {
  Registers r;
  r.ax = static_cast<uint16_t>(kFossilSend << 8 | ch);
  r.dx = gPort.fossilPort;
  IntCall(0x14, r);
}
uint16_t FossilStatus() {
  Registers r;
  r.ax = static_cast<uint16_t>(kFossilStatus << 8);
  r.dx = gPort.fossilPort;
  IntCall(0x14, r);
  return r.ax;
}

// Whether the upper-cased (a to z only) text contains BNU.
bool ContainsBnu(const std::string& text) {
  return UpperAscii(text).find("BNU") != std::string::npos;
}

bool Fossil() { return gPort.driverKind == kDriverFossil; }

}  // namespace

// Defaults at program start: the UART driver on the first port, 2048-byte rings.
void PortDefaults() {
  gPort = PortDriver{};
  gPort.driverKind = kDriverUart;
  gPort.portNumber = 1;
  gPort.uartReceiveSize = 2048;
  gPort.uartTransmitSize = 2048;
}

// Leaves a host-initialised FOSSIL alone: no init, release or speed change.
void PortSetKeepActive(bool keepActive) { gPort.fossilKeepActive = keepActive; }

// Selects the FOSSIL driver and reads its identity text from the information block.
void PortUseFossil(std::string& identity) {
  gPort.driverKind = kDriverFossil;
  uint16_t segment = 0, offset = 0;
  DosMemoryAlloc(sizeof gPort.fossilInfo, segment, offset);
  uint8_t* block = DosMemoryPtr(segment, offset);
  identity.clear();
  std::memset(gPort.fossilInfo, 0, sizeof gPort.fossilInfo);
  gPort.fossilIsBnu = false;
  if (block == nullptr) return;  // no real-mode memory: no identity
  std::memset(block, 0, sizeof gPort.fossilInfo);
  Registers r;
  r.cx = sizeof gPort.fossilInfo;
  r.es = segment;
  r.di = offset;
  FossilCall(kFossilInfo, r);
  std::memcpy(gPort.fossilInfo, block, sizeof gPort.fossilInfo);
  const uint16_t textOffset = ReadLe16(gPort.fossilInfo + 4);
  const uint16_t textSegment = ReadLe16(gPort.fossilInfo + 6);
  for (size_t i = 0; i < kIdentityMax; ++i) {
    const uint8_t* p = DosMemoryPtr(textSegment, static_cast<uint16_t>(textOffset + i));
    if (p == nullptr || *p == 0) break;
    identity += static_cast<char>(*p);
  }
  gPort.fossilIsBnu = ContainsBnu(identity);
}

void PortUseUart() { gPort.driverKind = kDriverUart; }

// Opens the port (1-based) on the selected driver; portOpened tells how it went.
void PortOpen(uint8_t port) {
  gPort.portNumber = port;
  if (Fossil()) {
    gPort.fossilPort = static_cast<uint16_t>(port - 1);
    if (gPort.fossilKeepActive) {
      FossilCall(kFossilPurgeOutput);
      FossilCall(kFossilPurgeInput);
      gPort.portOpened = true;
      return;
    }
    FossilCall(kFossilDeinit);
    Registers r;
    r.bx = 0;
    gPort.portOpened = FossilCall(kFossilInit, r).ax == kFossilSignature;
    return;
  }
  UartCloseAll();
  gPort.portOpened = UartOpen(port, gPort.uartReceiveSize, gPort.uartTransmitSize);
  // On this machine a UART without a line behind it is a port nothing is bound
  // to: the open fails as on a PC without that port, instead of reading as a
  // caller who hung up.
  if (gPort.portOpened && !PcSerialLineOpen(port)) {
    UartClose(port);
    gPort.portOpened = false;
  }
}

// FOSSIL line byte for 8N1 at a speed; extended is set when BNU wants BX = CX = 69DCh.
uint8_t PortFossilLineByte(int32_t speed, bool bnu, bool& extended) {
  extended = false;
  uint8_t code = 0x00;
  if (speed > 76800) {
    code = 0x80;
    extended = bnu;
  } else if (speed > 57600) {
    code = bnu ? 0x80 : 0x60;
    extended = bnu;
  } else if (speed > 38400) {
    code = bnu ? 0x60 : 0x40;
    extended = bnu;
  } else if (speed == 300) {
    code = 0x40;
  } else if (speed == 600) {
    code = 0x60;
  } else if (speed == 1200) {
    code = 0x80;
  } else if (speed == 2400) {
    code = 0xA0;
  } else if (speed == 4800) {
    code = 0xC0;
  } else if (speed == 9600) {
    code = 0xE0;
  } else if (speed > 9600 && speed <= 19200) {
    code = 0x00;
  } else if (speed > 19200 && speed <= 38400) {
    code = 0x20;
  }
  return static_cast<uint8_t>(code | 0x03);
}

// Sets the line speed, always 8 data bits, no parity, one stop bit.
void PortSetSpeed(int32_t speed) {
  if (Fossil()) {
    if (gPort.fossilKeepActive) return;
    bool extended = false;
    Registers r;
    r.setAl(PortFossilLineByte(speed, gPort.fossilIsBnu, extended));
    if (extended) r.bx = r.cx = kBnuHighSpeedKey;
    FossilCall(kFossilSetLine, r);
    return;
  }
  UartSetLine(gPort.portNumber, speed, 8, 'N', 1);
}

// Sends one character; on the UART it waits for CTS and an empty holding
// register, and drops the character when the carrier goes while it waits. The
// sysop's keys are read during the wait, so a hang-up key is seen at once.
void PortSendChar(uint8_t ch) {
  if (Fossil()) {
    FossilSend(ch);
    return;
  }
  for (;;) {
    const uint64_t since = PcInterruptCount();
    if (!UartCtsLow(gPort.portNumber) && !UartTxBusy(gPort.portNumber)) break;
    if (!PortCarrier()) return;
    IdleLookAtKeys();
    // A transmit or modem status interrupt (CTS, carrier) or a hang-up ends
    // the wait; nothing wakes it on a timer.
    PcWaitForInterrupt(since, kIdleForever);
  }
  UartWrite(gPort.portNumber, ch);
}

// One received character, or 0 when none is waiting.
uint8_t PortReceiveChar() {
  if (Fossil()) {
    if (!(FossilCall(kFossilStatus).ah() & 0x01)) return 0;
    return FossilCall(kFossilReceive).al();
  }
  return UartRead(gPort.portNumber);
}

// Whether a received character is waiting.
bool PortCharWaiting() {
  if (Fossil()) return (FossilStatus() & 0x0100) != 0;
  return !UartReceiveEmpty(gPort.portNumber);
}

// Carrier detect; also false once the BBS has asked the door to hang up.
bool PortCarrier() {
  if (ProgramHangupRequested()) return false;
  if (Fossil()) return (FossilCall(kFossilStatus).al() & 0x80) != 0;
  return UartCarrier(gPort.portNumber);
}

// Waits until queued output has been sent; both drivers give up on a stalled line.
void PortDrainOutput() {
  if (Fossil()) {
    FossilCall(kFossilFlushOutput);
    return;
  }
  UartWaitSent(gPort.portNumber);
}

// Throws queued output away.
void PortPurgeOutput() {
  if (Fossil()) {
    FossilCall(kFossilPurgeOutput);
    return;
  }
  UartFlush(gPort.portNumber, 'O');
}

// Hangs the caller up: DTR drops on the selected driver's port (a FOSSIL the
// host keeps active too: the caller is gone either way).
void PortHangUp(uint8_t port) {
  if (Fossil()) {
    gPort.fossilPort = static_cast<uint16_t>(port - 1);
    Registers r;
    r.setAl(0);
    FossilCall(kFossilDtr, r);
    return;
  }
  UartHangUp(port);
}

// Releases the port. A FOSSIL the host keeps active is left initialised.
void PortClose(uint8_t port) {
  if (Fossil()) {
    if (gPort.fossilKeepActive) return;
    gPort.fossilPort = static_cast<uint16_t>(port - 1);
    FossilCall(kFossilDeinit);
    return;
  }
  UartClose(port);
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kSerial, 1, PortDefaults};
}  // namespace

}  // namespace tamlex::serial
