// Hanging the caller up through the port layer on both drivers of the emulated
// PC: DTR reaches the line (FOSSIL function 06h, the UART's modem control
// register), a normal close leaves it up, and the FOSSIL call carries its
// registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/pc/fossil_driver.h"
#include "platform/pc/intcall.h"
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

class PortHangup : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ResetAll();
    UartInit();
    FossilDriverInstall();
    line = ChannelOpenMemory();
    if (GetParam()) {
      FossilDriverAttach(2, line);
      std::string identity;
      PortUseFossil(identity);
    } else {
      PcSerialAttach(2, line);
      PortUseUart();
    }
    PortOpen(2);
    ASSERT_TRUE(PortMutable().portOpened);
  }
  void TearDown() override {
    FossilDriverReset();
    UartCloseAll();
    PcReset();
    ChannelClose(line);
  }
  Channel* line = nullptr;
};

TEST_P(PortHangup, DtrDropsOnlyWhenTheCallerIsHungUp) {
  EXPECT_TRUE(ChannelMemoryDtr(line));
  PortDrainOutput();
  PortClose(2);
  EXPECT_TRUE(ChannelMemoryDtr(line)) << "a normal end leaves the caller on the line";

  PortOpen(2);
  ASSERT_TRUE(PortMutable().portOpened);
  PortSendChar('x');
  PortDrainOutput();
  EXPECT_EQ(ChannelMemoryTake(line), "x");
  PortHangUp(2);
  EXPECT_FALSE(ChannelMemoryDtr(line));
  EXPECT_FALSE(PortCarrier()) << "the modem drops the carrier with DTR";
  PortClose(2);
}

INSTANTIATE_TEST_SUITE_P(Drivers, PortHangup, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Fossil" : "Uart"; });

// The FOSSIL call the door makes: function 06h, AL 0, the port in DX.
std::vector<Registers> gCalls;
void Record(Registers& r) { gCalls.push_back(r); }

TEST(PortHangupFossil, LowersDtrWithFunctionSix) {
  ResetAll();
  PortMutable().driverKind = kDriverFossil;
  IntSetHandler(0x14, Record);
  gCalls.clear();
  PortHangUp(3);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].ah(), 0x06);
  EXPECT_EQ(gCalls[0].al(), 0);
  EXPECT_EQ(gCalls[0].dx, 2);
}

}  // namespace
