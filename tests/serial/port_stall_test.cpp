// The stall limit through the door's port operations on both drivers, with
// the clock as the test's input: the caller's far end holds little and reads
// at a slow steady rate while the door sends a long screen. A reader who keeps
// reading for twice the limit keeps the carrier; one who then stops loses it
// at the limit, counted from the last byte taken.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/pc/fossil_driver.h"
#include "platform/pc/pc.h"
#include "serial/port.h"
#include "serial/port_state.h"
#include "serial/uart_driver.h"
#include "support/test_support.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::line;
using namespace tamlex::platform::pc;
using namespace tamlex::serial;

namespace {

// The far end: what it holds, and how fast its reader takes bytes (0: not at all).
constexpr size_t kFarEndRoom = 2000;
Channel* gLine = nullptr;
size_t gBytesPerSecond = 0;

// Stands in for poll() under the door's waits: time moves on by the sleep's
// time-out, at most a quarter second a look, and the reader takes its share.
int SlowReaderPoll(pollfd*, nfds_t, int timeoutMs) {
  if (timeoutMs < 0) throw SleepsUntilInput{};
  const int step = timeoutMs < 250 ? timeoutMs : 250;
  ClockAdvance(static_cast<uint64_t>(step));
  ChannelMemoryTake(gLine, gBytesPerSecond * static_cast<size_t>(step) / 1000);
  return 0;
}

struct Driver {
  const char* name;
  bool fossil;
};

class PortStall : public ::testing::TestWithParam<Driver> {
 protected:
  void SetUp() override {
    ResetAll();
    gLine = ChannelOpenMemory();
    ChannelMemorySetRoom(gLine, kFarEndRoom);
    PortDefaults();
    if (GetParam().fossil) {
      FossilDriverInstall();
      FossilDriverAttach(1, gLine);
      std::string identity;
      PortUseFossil(identity);
    } else {
      UartInit();
      PcSerialAttach(1, gLine);
      PortUseUart();
    }
    PortOpen(1);
    ASSERT_TRUE(PortMutable().portOpened);
    IdleSetPoller(SlowReaderPoll);
  }
  void TearDown() override {
    IdleSetPoller(nullptr);
    PortClose(1);
    FossilDriverReset();
    UartCloseAll();
    PcReset();
    ChannelClose(gLine);
  }
};

TEST_P(PortStall, SlowReaderKeepsTheCarrierAndAStoppedOneLosesItAtTheLimit) {
  const uint64_t limitMs = kLineStallSeconds * 1000ull;
  gBytesPerSecond = 400;
  const uint64_t start = ClockMs();
  uint64_t sent = 0;
  while (ClockMs() - start < 2 * limitMs) {
    PortSendChar(static_cast<uint8_t>('a' + sent % 26));
    ++sent;
    ASSERT_TRUE(PortCarrier()) << "a reader who keeps reading lost the carrier after "
                               << ClockMs() - start << " ms and " << sent << " bytes";
  }
  EXPECT_GT(sent, 2 * limitMs / 1000 * gBytesPerSecond / 2) << "the output moved at the reader's pace";
  gBytesPerSecond = 0;
  const uint64_t stoppedAt = ClockMs();
  while (PortCarrier() && ClockMs() - stoppedAt < 3 * limitMs) PortSendChar('z');
  const uint64_t lostAfter = ClockMs() - stoppedAt;
  EXPECT_GE(lostAfter, limitMs - 250) << "the count starts at the last byte taken";
  EXPECT_LE(lostAfter, limitMs + limitMs / 16 + 250);
}

INSTANTIATE_TEST_SUITE_P(Drivers, PortStall, ::testing::Values(Driver{"Fossil", true}, Driver{"Uart", false}),
                         [](const ::testing::TestParamInfo<Driver>& i) { return std::string(i.param.name); });

}  // namespace
