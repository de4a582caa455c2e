// The emulated PC under the driver, programmed directly: the interrupt flag
// holds requests back, an IRQ in service blocks itself until the end of
// interrupt, a request on an empty vector is masked instead of repeating, and
// the 8250 registers keep their read side effects; the controllers' edge
// triggering with lines that change several times between two looks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "platform/line/channel.h"
#include "platform/pc/ioport.h"
#include "platform/pc/pc.h"

using namespace tamlex::platform::line;
using namespace tamlex::platform::pc;

namespace {

std::atomic<int> gCalls{0};
std::atomic<bool> gSendEoi{true};

// Counts, takes the received byte and, when asked, ends the interrupt.
void CountingHandler() {
  ++gCalls;
  inb(0x3F8);
  if (gSendEoi.load()) outb(0x20, 0x20);
}

// Waits for pred one machine event at a time; false after 20 s.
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

class EmulatedPc : public ::testing::Test {
 protected:
  void SetUp() override {
    PcReset();
    gCalls = 0;
    gSendEoi = true;
    line = ChannelOpenMemory();
    ChannelMemorySetCarrier(line, true);
    ChannelMemorySetCts(line, true);
    PcSerialAttach(1, line);
  }
  void TearDown() override {
    PcReset();
    ChannelClose(line);
  }
  // COM1 with received-data interrupts, DTR, RTS and OUT2, IRQ 4 unmasked.
  void RaiseCom1(InterruptVector handler) {
    PcSetVector(0x0C, handler);
    outb(0x3F9, 0x01);
    outb(0x3FC, 0x0B);
    outb(0x21, static_cast<uint8_t>(inb(0x21) & ~0x10));
  }
  static bool DataReady() { return (inb(0x3FD) & 0x01) != 0; }
  Channel* line = nullptr;
};

TEST_F(EmulatedPc, InterruptFlagHoldsTheRequestBack) {
  RaiseCom1(CountingHandler);
  disable();
  EXPECT_FALSE(PcInterruptsEnabled());
  ChannelMemoryPush(line, "a");
  ASSERT_TRUE(WaitFor(DataReady));
  EXPECT_EQ(gCalls.load(), 0);
  enable();
  EXPECT_TRUE(WaitFor([] { return gCalls.load() == 1; }));
  EXPECT_FALSE(DataReady());
}

TEST_F(EmulatedPc, InServiceBlocksUntilEndOfInterrupt) {
  gSendEoi = false;
  RaiseCom1(CountingHandler);
  ChannelMemoryPush(line, "ab");
  ASSERT_TRUE(WaitFor([] { return gCalls.load() == 1 && DataReady(); }));
  outb(0x20, 0x0B);  // OCW3: read the in-service register
  EXPECT_EQ(inb(0x20), 0x10);
  outb(0x20, 0x0A);
  EXPECT_EQ(gCalls.load(), 1);
  outb(0x20, 0x20);
  EXPECT_TRUE(WaitFor([] { return gCalls.load() == 2; }));
}

TEST_F(EmulatedPc, RequestOnAnEmptyVectorIsMasked) {
  RaiseCom1(nullptr);
  ChannelMemoryPush(line, "z");
  EXPECT_TRUE(WaitFor([] { return (inb(0x21) & 0x10) != 0; }));
  outb(0x20, 0x0B);
  EXPECT_EQ(inb(0x20), 0x00) << "nothing left in service";
}

// The 8250's registers without interrupts: priorities and read side effects.
TEST_F(EmulatedPc, UartRegistersBehaveLikeAn8250) {
  outb(0x3FB, 0x83);  // divisor latch open
  outb(0x3F8, 0x0C);
  outb(0x3F9, 0x00);
  EXPECT_EQ(inb(0x3F8), 0x0C);
  outb(0x3FB, 0x03);
  EXPECT_EQ(inb(0x3F9), 0x00) << "interrupt enable, not the divisor";
  EXPECT_EQ(inb(0x3FA), 0x01) << "nothing pending";
  outb(0x3F9, 0x02);
  EXPECT_EQ(inb(0x3FA), 0x02) << "enabling the transmit interrupt with an empty holding register raises it";
  EXPECT_EQ(inb(0x3FA), 0x01) << "reading the identification cleared it";
  outb(0x3F9, 0x0B);  // data, transmit, modem status
  outb(0x3FC, 0x0B);  // the line opens: carrier comes up
  ASSERT_TRUE(WaitFor([] { return (inb(0x3FE) & 0x80) != 0; }));
  ChannelMemoryPush(line, "r");
  ASSERT_TRUE(WaitFor(DataReady));
  EXPECT_EQ(inb(0x3FA), 0x04) << "received data before the rest";
  EXPECT_EQ(inb(0x3F8), 'r');
  EXPECT_FALSE(DataReady());
  ChannelMemorySetCarrier(line, false);
  ASSERT_TRUE(WaitFor([] { return (inb(0x3FA) & 0x07) == 0x00; }));
  const uint8_t msr = inb(0x3FE);
  EXPECT_EQ(msr & 0x88, 0x08) << "carrier off, its change bit set";
  EXPECT_EQ(inb(0x3FE) & 0x0F, 0) << "change bits cleared by the read";
  EXPECT_EQ(inb(0x3FA), 0x01);
  outb(0x3FF, 0x5A);
  EXPECT_EQ(inb(0x3FF), 0x5A);
}

// Edge triggering on the IRQ lines the UARTs drive. A UART's output is moved
// with its transmit interrupt enable (the holding register stays empty and
// its condition pending, since the handler only counts), so a case's steps
// can make a line rise and fall many times with interrupts off, where no
// acknowledge looks at the controllers between two changes.
struct EdgeCase {
  const char* name;
  bool cascade;  // COM1 on IRQ 10, behind the slave
  // 1 / ! : COM1's output up / down; 3 / # : COM3's (also on IRQ 4);
  // S / C : interrupts on (STI) / off (CLI); E : end of interrupt.
  const char* steps;
  int calls;           // handler runs at the end
  uint8_t masterIrr;   // request registers at the end
  uint8_t slaveIrr;
};

constexpr EdgeCase kEdgeCases[] = {
    {"RiseSetsARequest", false, "1", 0, 0x10, 0x00},
    {"FallBeforeAcknowledgeWithdrawsIt", false, "1!S", 0, 0x00, 0x00},
    {"FallAndRiseAgainIsARequest", false, "1!1S", 1, 0x00, 0x00},
    {"EdgeWhileInServiceWaitsForTheEnd", false, "1SC!1", 1, 0x10, 0x00},
    {"EdgeWhileInServiceTakenAtTheEnd", false, "1SC!1SE", 2, 0x00, 0x00},
    {"EdgesWhileInServiceWithInterruptsOn", false, "1S!1!1", 1, 0x10, 0x00},
    {"FallWhileInServiceLeavesNothing", false, "1SC!1!SE", 1, 0x00, 0x00},
    {"SharedLineFallsWhenBothAreDown", false, "13!", 0, 0x10, 0x00},
    {"SharedLineDownWithdraws", false, "13!#S", 0, 0x00, 0x00},
    {"LineHeldUpByTheOtherUartHasNoEdge", false, "31SC!1SE", 1, 0x00, 0x00},
    {"OtherUartRaisesTheFallenLine", false, "1SC!3SE", 2, 0x00, 0x00},
    {"CascadeRequestShowsOnIrq2", true, "1", 0, 0x04, 0x04},
    {"CascadeFallBeforeAcknowledge", true, "1!S", 0, 0x00, 0x00},
    {"CascadeEdgeWhileInService", true, "1SC!1", 1, 0x00, 0x04},  // the slave holds it back
    {"CascadeEdgeTakenAfterBothEnds", true, "1SC!1SE", 2, 0x00, 0x00},
};

std::atomic<int> gEdgeCalls{0};
void EdgeHandler() { ++gEdgeCalls; }

class EdgeTriggering : public ::testing::TestWithParam<EdgeCase> {
 protected:
  void SetUp() override {
    PcReset();
    gEdgeCalls = 0;
  }
  void TearDown() override { PcReset(); }
};

// The request register of the controller at port (OCW3 selects it).
uint8_t RequestRegister(uint16_t port) {
  outb(port, 0x0A);
  return inb(port);
}

TEST_P(EdgeTriggering, RequestsFollowTheLinesEdges) {
  const EdgeCase& c = GetParam();
  disable();
  if (c.cascade) {
    PcSerialConfigure(1, 0x3F8, 10);
    PcSetVector(0x72, EdgeHandler);
    outb(0xA1, static_cast<uint8_t>(inb(0xA1) & ~0x04));
  } else {
    PcSetVector(0x0C, EdgeHandler);
    outb(0x21, static_cast<uint8_t>(inb(0x21) & ~0x10));
  }
  outb(0x3FC, 0x08);  // OUT2 alone: the outputs reach the controllers, no line opens
  outb(0x3EC, 0x08);
  for (const char* step = c.steps; *step != '\0'; ++step) {
    switch (*step) {
      case '1': outb(0x3F9, 0x02); break;
      case '!': outb(0x3F9, 0x00); break;
      case '3': outb(0x3E9, 0x02); break;
      case '#': outb(0x3E9, 0x00); break;
      case 'S': enable(); break;
      case 'C': disable(); break;
      case 'E':
        if (c.cascade) outb(0xA0, 0x20);
        outb(0x20, 0x20);
        break;
      default: FAIL() << "unknown step " << *step;
    }
  }
  disable();
  EXPECT_EQ(gEdgeCalls.load(), c.calls);
  EXPECT_EQ(RequestRegister(0x20), c.masterIrr);
  EXPECT_EQ(RequestRegister(0xA0), c.slaveIrr);
  enable();
}

INSTANTIATE_TEST_SUITE_P(Lines, EdgeTriggering, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

}  // namespace
