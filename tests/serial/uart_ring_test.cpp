// The receive and transmit rings and their status flags, driven through the
// interrupt handler on a recording bus that plays the UART.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos/program.h"
#include "platform/pc/pc.h"
#include "serial/uart_driver.h"
#include "uart_test_bus.h"

using namespace tamlex::platform::dos;
using namespace tamlex::serial;

namespace {

constexpr uint8_t kEmpty = kUartReceiveEmpty | kUartTransmitEmpty;

class UartRing : public ::testing::Test {
 protected:
  void SetUp() override {
    PcReset();
    UartInit();
    bus.scriptBase = 0x3F8;
    bus.regs[0x3FD] = 0x60;  // holding register and transmitter empty
    bus.Install();
    ASSERT_TRUE(UartOpen(1, 2048, 2048));
    UartSetLine(1, 38400, 8, 'N', 1);
  }
  void TearDown() override {
    UartCloseAll();
    PcReset();
  }
  // One received-data interrupt carrying ch.
  void Receive(uint8_t ch) {
    bus.idScript = {0x04};
    bus.dataScript = {ch};
    UartInterrupt();
  }
  // One transmit interrupt; returns what the handler wrote to the holding register.
  std::string TransmitInterrupt() {
    bus.Take();
    bus.idScript = {0x02};
    UartInterrupt();
    std::string sent;
    for (const BusAccess& a : bus.Take()) {
      if (a.dir == 'o' && a.port == 0x3F8) sent += static_cast<char>(a.value);
    }
    return sent;
  }
  RecordingBus bus;
};

TEST_F(UartRing, ReceiveRingHoldsItsSizeAndDropsTheNext) {
  for (int i = 0; i < 2048; ++i) {
    Receive(static_cast<uint8_t>(i % 251));
    ASSERT_EQ(UartStatus(1), i == 2047 ? (kUartReceiveFull | kUartTransmitEmpty) : kUartTransmitEmpty) << i;
  }
  Receive(0xEE);  // the 2049th: lost
  EXPECT_EQ(UartStatus(1), kUartReceiveFull | kUartTransmitEmpty);
  EXPECT_EQ(UartRead(1), 0);
  EXPECT_EQ(UartStatus(1), kUartTransmitEmpty);
  Receive(0xAB);  // room for exactly one
  EXPECT_EQ(UartStatus(1), kUartReceiveFull | kUartTransmitEmpty);
  Receive(0xCD);
  EXPECT_EQ(UartReceiveLost(1), 2u);
  for (int i = 1; i < 2048; ++i) ASSERT_EQ(UartRead(1), i % 251) << i;
  EXPECT_EQ(UartRead(1), 0xAB);
  EXPECT_EQ(UartStatus(1), kEmpty);
  EXPECT_TRUE(UartReceiveEmpty(1));
}

TEST_F(UartRing, ReadOnAnEmptyRingChangesNothing) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(UartRead(1), 0);
    EXPECT_EQ(UartStatus(1), kEmpty);
  }
  Receive('q');
  EXPECT_FALSE(UartReceiveEmpty(1));
  EXPECT_EQ(UartStatus(1), kUartTransmitEmpty);
  EXPECT_EQ(UartRead(1), 'q');
  EXPECT_EQ(UartRead(1), 0);
  EXPECT_EQ(UartStatus(1), kEmpty);
}

TEST_F(UartRing, WrapsAroundTheEnd) {
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 1500; ++i) Receive(static_cast<uint8_t>(i + round));
    for (int i = 0; i < 1500; ++i) ASSERT_EQ(UartRead(1), static_cast<uint8_t>(i + round));
    EXPECT_EQ(UartStatus(1), kEmpty);
  }
}

TEST_F(UartRing, TransmitRingFillsAndEmptiesInOrder) {
  std::string text;
  for (int i = 0; i < 2048; ++i) {
    text += static_cast<char>('a' + i % 26);
    UartWrite(1, static_cast<uint8_t>(text.back()));
    ASSERT_EQ(UartStatus(1), i == 2047 ? (kUartReceiveEmpty | kUartTransmitFull) : kUartReceiveEmpty) << i;
  }
  EXPECT_EQ(bus.regs[0x3F9] & 0x02, 0x02) << "transmit interrupt on";
  std::string sent = TransmitInterrupt();
  EXPECT_EQ(UartStatus(1), kUartReceiveEmpty);
  while (sent.size() < text.size()) {
    const std::string more = TransmitInterrupt();
    ASSERT_EQ(more.size(), 1u);
    sent += more;
  }
  EXPECT_EQ(sent, text);
  EXPECT_EQ(UartStatus(1), kEmpty);
  EXPECT_EQ(bus.regs[0x3F9] & 0x02, 0) << "transmit interrupt off once the ring is empty";
  EXPECT_EQ(TransmitInterrupt(), "");
}

TEST_F(UartRing, FlushEmptiesTheNamedRing) {
  Receive('r');
  UartWrite(1, 't');
  UartFlush(1, 'o');
  EXPECT_EQ(UartStatus(1), kUartTransmitEmpty);
  EXPECT_EQ(TransmitInterrupt(), "");
  UartFlush(1, 'I');
  EXPECT_EQ(UartStatus(1), kEmpty);
  EXPECT_EQ(UartRead(1), 0);
  Receive('s');
  UartWrite(1, 'u');
  UartFlush(1, 'B');
  EXPECT_EQ(UartStatus(1), kEmpty);
}

// The identification values of a 16550 whose FIFOs are on: bits 6 and 7 set,
// 0Ch for a character time-out, and values the handler does not act on.
TEST_F(UartRing, FifoIdentificationValuesDoNotHangTheHandler) {
  bus.idScript = {0xCC, 0xC4, 0xC1};
  bus.dataScript = {'1', '2'};
  UartInterrupt();
  EXPECT_EQ(UartRead(1), '1');
  EXPECT_EQ(UartRead(1), '2');

  UartWrite(1, 'v');
  bus.idScript = {0xC2};
  UartInterrupt();
  EXPECT_EQ(bus.regs[0x3F8], 'v');

  // Values with bit 0 clear that mean nothing to an 8250: the scan passes them
  // by and ends, however often the UART repeats them.
  for (uint8_t id : {0x08, 0xC8, 0x0A, 0xCE, 0x0E}) {
    bus.Take();
    bus.idReads = 0;
    bus.idScript = std::deque<uint8_t>(50, id);
    UartInterrupt();
    EXPECT_EQ(bus.idReads, 1) << std::hex << int(id);
    EXPECT_EQ(bus.log.back(), Out(0x20, 0x20));
  }
}

// With no line taking characters, the final drain gives up after its time limit
// instead of waiting for ever; with everything sent it returns at once.
TEST_F(UartRing, WaitSentGivesUpWhenNothingLeaves) {
  ClockUseTestTime(true);
  PcSetWaitHook([](int ms) { DelayMs(static_cast<unsigned>(ms)); });
  const uint64_t start = ClockMs();
  UartWaitSent(1);
  EXPECT_EQ(ClockMs(), start) << "nothing queued: no wait";

  UartWrite(1, 'z');
  bus.regs[0x3FD] = 0x00;  // holding register stuck full
  UartWaitSent(1);
  const uint64_t waited = ClockMs() - start;
  EXPECT_GE(waited, kUartWaitSentStallMs);
  EXPECT_LT(waited, kUartWaitSentStallMs + 100);
  ClockUseTestTime(false);
}

}  // namespace
