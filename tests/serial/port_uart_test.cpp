// The port operations on the built-in UART driver of the emulated PC, with a
// memory channel as the caller's line: sending gives up at once on a dead line,
// bytes travel both ways, and port numbers outside 1 to 4 do not open.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/pc/pc.h"
#include "serial/port.h"
#include "serial/uart_driver.h"
#include "support/test_support.h"
#include "serial/port_testing.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::line;
using namespace tamlex::platform::pc;
using namespace tamlex::serial;

namespace {

int gWaits = 0;
void CountWait(int) { ++gWaits; }

class PortUart : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    UartInit();
    line = ChannelOpenMemory();
    PcSerialAttach(1, line);
    PortUseUart();
  }
  void TearDown() override {
    UartCloseAll();
    PcReset();
    ChannelClose(line);
  }
  // Opens COM1 at 38400 bit/s with the line's carrier and CTS as given.
  void Open(bool carrier, bool cts) {
    ChannelMemorySetCarrier(line, carrier);
    ChannelMemorySetCts(line, cts);
    PortOpen(1);
    ASSERT_TRUE(PortMutable().portOpened);
    PortSetSpeed(38400);
  }
  Channel* line = nullptr;
};

TEST_F(PortUart, SendWithCarrierAndCtsDownReturnsAtOnce) {
  Open(false, false);
  gWaits = 0;
  PcSetWaitHook(CountWait);
  PortSendChar('A');
  PcSetWaitHook(nullptr);
  EXPECT_EQ(gWaits, 0);
  EXPECT_NE(UartStatus(1) & kUartTransmitEmpty, 0) << "nothing may be queued";
  EXPECT_FALSE(PortCarrier());
  EXPECT_EQ(ChannelMemoryTake(line), "");
}

TEST_F(PortUart, BytesTravelBothWays) {
  Open(true, true);
  EXPECT_TRUE(PortCarrier());
  for (char c : std::string("Hello")) PortSendChar(static_cast<uint8_t>(c));
  PortDrainOutput();
  EXPECT_EQ(ChannelMemoryTake(line), "Hello");
  ChannelMemoryPush(line, "y");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!PortCharWaiting() && std::chrono::steady_clock::now() < deadline) {
    PcWaitForInterrupt(PcInterruptCount(), 20);
  }
  EXPECT_EQ(PortReceiveChar(), 'y');
  EXPECT_FALSE(PortCharWaiting());
  EXPECT_EQ(PortReceiveChar(), 0);
}

TEST_F(PortUart, PortsOutsideOneToFourFail) {
  for (uint8_t port : {0, 5, 9}) {
    PortOpen(port);
    EXPECT_FALSE(PortMutable().portOpened) << int(port);
  }
}

TEST_F(PortUart, PortWithoutALineDoesNotOpen) {
  EnvOverride("TAMLEX_COM2", "");
  PortOpen(2);
  EXPECT_FALSE(PortMutable().portOpened);
  EXPECT_NE(ChannelLastFailure().find("TAMLEX_COM2"), std::string::npos) << ChannelLastFailure();
  EXPECT_TRUE(UartOpen(2, 16, 16)) << "the failed open leaves the slot closed";
}

TEST_F(PortUart, HangupRequestReadsAsLostCarrier) {
  Open(true, true);
  ProgramRequestHangup();
  EXPECT_FALSE(PortCarrier());
}

}  // namespace
