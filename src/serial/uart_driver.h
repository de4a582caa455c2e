// The built-in interrupt-driven UART driver: four port slots on the PC's serial
// ports (3F8h, 2F8h, 3E8h, 2E8h), receive and transmit rings filled and emptied
// by the interrupt handler.
#pragma once
#include <cstdint>

namespace tamlex::serial {

// Status bits of a slot.
enum : uint8_t {
  kUartReceiveEmpty = 0x01,
  kUartReceiveFull = 0x02,
  kUartTransmitEmpty = 0x04,
  kUartTransmitFull = 0x08,
};

// The driver serves COM1 to COM4, the PC's four serial ports.
constexpr uint8_t kUartLastPort = 4;

// UartWaitSent gives up when nothing has left the transmit path for this long.
constexpr uint64_t kUartWaitSentStallMs = 5000;

void UartInit();
bool UartOpen(uint8_t port, uint16_t receiveSize, uint16_t transmitSize);
void UartClose(uint8_t port);
// Drops DTR: the modem hangs the caller up.
void UartHangUp(uint8_t port);
void UartCloseAll();
void UartSetLine(uint8_t port, int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits);
uint8_t UartRead(uint8_t port);
void UartWrite(uint8_t port, uint8_t ch);
void UartFlush(uint8_t port, char which);
void UartWaitSent(uint8_t port);
bool UartCarrier(uint8_t port);
bool UartCtsLow(uint8_t port);
bool UartTxBusy(uint8_t port);
bool UartReceiveEmpty(uint8_t port);  // status 01h, for PortCharWaiting

// The interrupt handler UartOpen installs on the IRQ's vector.
void UartInterrupt();

// The divisor and line control value UartSetLine programs.
uint16_t UartDivisor(int32_t speed);
uint8_t UartLineControl(uint8_t dataBits, char parity, uint8_t stopBits);

// Status byte of a slot (05h for a port outside 1 to 4), for tests and diagnostics.
uint8_t UartStatus(uint8_t port);
// Characters lost because they arrived while the slot's receive ring was full.
uint32_t UartReceiveLost(uint8_t port);
// Replaces a slot's address and IRQ after UartInit (a card on IRQ 10, say).
void UartSetPortEntry(uint8_t port, uint16_t base, uint8_t irq);

}  // namespace tamlex::serial
