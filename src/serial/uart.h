// The built-in interrupt-driven UART driver: four port slots on the PC's serial
// ports (3F8h, 2F8h, 3E8h, 2E8h), receive and transmit rings filled and emptied
// by the interrupt handler.
#pragma once
#include <cstdint>

void UartInit();
bool UartOpen(uint8_t port, uint16_t receiveSize, uint16_t transmitSize);
void UartClose(uint8_t port);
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
