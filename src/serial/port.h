// The port operations the door console uses to reach the caller's line. They
// dispatch on driverKind to the FOSSIL driver (software interrupt 14h) or the
// built-in UART driver, so the console never knows which one is in use.
#pragma once
#include <cstdint>
#include <string>

namespace tamlex::serial {

enum : uint8_t { kDriverFossil = 0, kDriverUart = 1 };

struct PortDriver {
  uint8_t driverKind = kDriverUart;
  uint8_t portNumber = 1;
  uint16_t fossilPort = 0;
  bool portOpened = false;
  bool fossilIsBnu = false;
  bool fossilKeepActive = false;  // the host set the FOSSIL up: never init, release or speed
  uint16_t uartReceiveSize = 2048;
  uint16_t uartTransmitSize = 2048;
  uint8_t fossilInfo[19] = {};
};

const PortDriver& Port();  // read-only

void PortDefaults();
void PortSetKeepActive(bool keepActive);
void PortUseFossil(std::string& identity);
void PortUseUart();
void PortOpen(uint8_t port);
void PortSetSpeed(int32_t speed);
void PortSendChar(uint8_t ch);
uint8_t PortReceiveChar();
bool PortCharWaiting();
bool PortCarrier();
void PortDrainOutput();
void PortPurgeOutput();
void PortClose(uint8_t port);
// Lowers DTR: the caller is hung up where the line allows it.
void PortHangUp(uint8_t port);

// FOSSIL line byte for a speed (8N1), and whether BX = CX = 69DCh go with it.
uint8_t PortFossilLineByte(int32_t speed, bool bnu, bool& extended);

}  // namespace tamlex::serial
