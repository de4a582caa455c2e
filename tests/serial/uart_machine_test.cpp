// The UART driver on the emulated PC: bytes from a memory channel reach the
// receive ring through real interrupts taken while the test waits, written bytes
// leave through the channel, the modem lines follow the channel, and the
// controllers are left masked after a close. Waits here are on interrupts, with
// a deadline only to fail instead of hanging.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/local/keyboard.h"
#include "platform/pc/ioport.h"
#include "platform/pc/pc.h"
#include "serial/uart_driver.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::platform::line;
using namespace tamlex::platform::pc;
using namespace tamlex::serial;

namespace {

// Waits for pred, one handled interrupt at a time; false after 20 s.
template <typename Pred>
bool WaitFor(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const uint64_t since = PcInterruptCount();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    PcWaitForInterrupt(since, 20);
  }
}

// Sends like the port layer does, one character at a time once the UART's
// holding register is free. The transmitter's emptying must end each wait: a
// waiter that had to run into its time limit would send a screenful in seconds.
void Send(uint8_t port, const std::string& text) {
  for (char c : text) {
    for (;;) {
      const uint64_t since = PcInterruptCount();
      if (!UartTxBusy(port)) break;
      ASSERT_TRUE(PcWaitForInterrupt(since, 5000)) << "no event while the transmitter emptied";
    }
    UartWrite(port, static_cast<uint8_t>(c));
  }
}

// Reads count characters from the receive ring.
std::string Receive(uint8_t port, size_t count) {
  std::string got;
  WaitFor([&] {
    while (!UartReceiveEmpty(port)) got += static_cast<char>(UartRead(port));
    return got.size() >= count;
  });
  return got;
}

struct MachineCase {
  const char* name;
  uint8_t port;
  uint16_t base;
  uint8_t irq;
  bool fifoBits;  // a 16550 left with its FIFOs on
};

void PrintTo(const MachineCase& c, std::ostream* os) { *os << c.name; }

const MachineCase kMachineCases[] = {
    {"Com1Irq4", 1, 0x3F8, 4, false},
    {"Com2Irq10", 2, 0x2F8, 10, false},
    {"Com4Fifo", 4, 0x2E8, 3, true},
};

class UartMachine : public ::testing::TestWithParam<MachineCase> {
 protected:
  void SetUp() override {
    PcReset();
    UartInit();
    const MachineCase& c = GetParam();
    PcSerialConfigure(c.port, c.base, c.irq);
    UartSetPortEntry(c.port, c.base, c.irq);
    line = ChannelOpenMemory();
    ChannelMemorySetCarrier(line, true);
    ChannelMemorySetCts(line, true);
    PcSerialAttach(c.port, line);
    if (c.fifoBits) outb(c.base + 2, 0xC1);
    ASSERT_TRUE(UartOpen(c.port, 2048, 2048));
    UartSetLine(c.port, 38400, 8, 'N', 1);
  }
  void TearDown() override {
    UartCloseAll();
    PcReset();
    ChannelClose(line);
  }
  Channel* line = nullptr;
};

TEST_P(UartMachine, BytesTravelBothWays) {
  const uint8_t port = GetParam().port;
  ChannelMemoryPush(line, "hello, sysop");
  EXPECT_EQ(Receive(port, 12), "hello, sysop");
  std::string screen;
  for (int i = 0; i < 400; ++i) screen += static_cast<char>(' ' + i % 90);
  Send(port, screen);
  UartWaitSent(port);
  EXPECT_EQ(ChannelMemoryTake(line), screen);
  EXPECT_TRUE(UartReceiveEmpty(port));
}

TEST_P(UartMachine, ModemLinesFollowTheChannel) {
  const uint8_t port = GetParam().port;
  EXPECT_TRUE(UartCarrier(port));
  EXPECT_FALSE(UartCtsLow(port));
  ChannelMemorySetCts(line, false);
  EXPECT_TRUE(WaitFor([port] { return UartCtsLow(port); }));
  ChannelMemorySetCarrier(line, false);
  EXPECT_TRUE(WaitFor([port] { return !UartCarrier(port); }));
  ChannelMemorySetCarrier(line, true);
  ChannelMemorySetCts(line, true);
  EXPECT_TRUE(WaitFor([port] { return UartCarrier(port) && !UartCtsLow(port); }));
}

TEST_P(UartMachine, CloseMasksTheIrqAndLeavesDtrOn) {
  const MachineCase& c = GetParam();
  const uint8_t vector = static_cast<uint8_t>(c.irq < 8 ? 8 + c.irq : 0x70 + c.irq - 8);
  EXPECT_EQ(PcGetVector(vector), &UartInterrupt);
  UartClose(c.port);
  EXPECT_EQ(PcGetVector(vector), nullptr);
  if (c.irq < 8) {
    EXPECT_NE(inb(0x21) & (1 << c.irq), 0);
  } else {
    EXPECT_NE(inb(0xA1) & (1 << (c.irq - 8)), 0);
  }
  EXPECT_EQ(inb(c.base + 4), 0x0B);
  EXPECT_TRUE(UartCarrier(c.port)) << "the caller is still on the line";
}

INSTANTIATE_TEST_SUITE_P(Ports, UartMachine, ::testing::ValuesIn(kMachineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A caller on a socket, as a telnet BBS hands the door its line: bytes both
// ways, and the carrier goes when the caller hangs up.
TEST(UartMachineSocket, CallerOnASocket) {
  PcReset();
  UartInit();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const timeval guard{20, 0};  // a broken path fails instead of hanging
  setsockopt(sv[0], SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  std::string reason;
  Channel* line = ChannelOpenValue("fd:" + std::to_string(sv[1]), reason);
  ASSERT_NE(line, nullptr) << reason;
  PcSerialAttach(1, line);
  ASSERT_TRUE(UartOpen(1, 2048, 2048));
  UartSetLine(1, 57600, 8, 'N', 1);
  EXPECT_TRUE(UartCarrier(1));

  ASSERT_EQ(write(sv[0], "login\r", 6), 6);
  EXPECT_EQ(Receive(1, 6), "login\r");
  Send(1, "Welcome");
  UartWaitSent(1);
  std::string echoed;
  char buf[64];
  while (echoed.size() < 7) {
    const ssize_t n = read(sv[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    echoed.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(echoed, "Welcome");

  close(sv[0]);
  EXPECT_TRUE(WaitFor([] { return !UartCarrier(1); }));
  UartClose(1);
  PcReset();
  ChannelClose(line);
}

// A key that reaches the receive ring ends the door's idle wait at once rather
// than when its time runs out.
TEST(UartMachineIdle, ReceivedByteEndsTheIdleWait) {
  // The real wait, on the real clock, with no keys about.
  IdleReset();
  ClockUseTestTime(false);
  KeyboardReset();
  PcReset();
  UartInit();
  Channel* line = ChannelOpenMemory();
  ChannelMemorySetCarrier(line, true);
  ChannelMemorySetCts(line, true);
  PcSerialAttach(1, line);
  ASSERT_TRUE(UartOpen(1, 2048, 2048));
  UartSetLine(1, 9600, 8, 'N', 1);
  ASSERT_TRUE(UartReceiveEmpty(1));
  ChannelMemoryPush(line, "k");
  const auto start = std::chrono::steady_clock::now();
  IdleWait(60000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(Receive(1, 1), "k");
  UartClose(1);
  PcReset();
  ChannelClose(line);
}

// Without a channel bound to the port the UART has no caller: no carrier, and
// what is sent disappears instead of blocking the transmitter.
TEST(UartMachineNoLine, NoChannelMeansNoCarrier) {
  PcReset();
  UartInit();
  EnvOverride("TAMLEX_COM3", "");
  ASSERT_TRUE(UartOpen(3, 64, 64));
  UartSetLine(3, 2400, 8, 'N', 1);
  EXPECT_FALSE(UartCarrier(3));
  EXPECT_TRUE(UartCtsLow(3));
  EXPECT_FALSE(UartTxBusy(3));
  UartWrite(3, 'a');
  UartWaitSent(3);
  EXPECT_FALSE(UartTxBusy(3));
  UartClose(3);
  PcReset();
  EnvClearOverrides();
}

}  // namespace
