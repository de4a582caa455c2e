// The UART driver's exact register accesses, recorded on a test bus: open, line
// setting, flush, close and one interrupt of each kind, on an IRQ of the master
// controller and on one of the slave.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/pc.h"
#include "serial/uart_driver.h"
#include "uart_test_bus.h"

using namespace tamlex::serial;

namespace {

using Log = std::vector<BusAccess>;

void OldHandler() {}

// The four reads that leave no old condition pending (values as the bus holds them).
Log ReadClear(uint16_t base, uint8_t msr = 0, uint8_t lsr = 0, uint8_t rbr = 0, uint8_t iir = 0x01) {
  return {In(base + 6, msr), In(base + 5, lsr), In(base + 0, rbr), In(base + 2, iir)};
}

Log Cat(std::initializer_list<Log> parts) {
  Log all;
  for (const Log& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct SlotCase {
  const char* name;
  uint8_t port;
  uint16_t base;
  uint8_t irq;
  uint8_t vector;
  // Controller accesses of open and close (masks preset to master FCh, slave FFh).
  Log unmask;
  Log mask;
  Log endOfInterrupt;
};

void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

const SlotCase kSlots[] = {
    {"Irq4", 1, 0x3F8, 4, 0x0C, {In(0x21, 0xFC), Out(0x21, 0xEC)}, {In(0x21, 0xEC), Out(0x21, 0xFC)},
     {Out(0x20, 0x20)}},
    {"Irq10", 2, 0x2F8, 10, 0x72,
     {In(0x21, 0xFC), Out(0x21, 0xF8), In(0xA1, 0xFF), Out(0xA1, 0xFB)},
     {In(0xA1, 0xFB), Out(0xA1, 0xFF)},
     {Out(0x20, 0x20), Out(0xA0, 0x20)}},
};

class UartRegisters : public ::testing::TestWithParam<SlotCase> {
 protected:
  void SetUp() override {
    PcReset();
    UartInit();
    const SlotCase& c = GetParam();
    UartSetPortEntry(c.port, c.base, c.irq);
    bus.regs[0x21] = 0xFC;
    bus.regs[0xA1] = 0xFF;
    bus.regs[c.base + 1] = 0x05;  // what another program left in the interrupt enable register
    bus.scriptBase = c.base;
    bus.Install();
    PcSetVector(c.vector, OldHandler);
  }
  void TearDown() override {
    UartCloseAll();
    PcReset();
  }
  // Opens the slot and sets the line, forgetting those accesses.
  void OpenAndSet() {
    const SlotCase& c = GetParam();
    ASSERT_TRUE(UartOpen(c.port, 16, 16));
    UartSetLine(c.port, 19200, 8, 'N', 1);
    bus.Take();
  }
  RecordingBus bus;
};

TEST_P(UartRegisters, OpenProgramsUartControllerAndVector) {
  const SlotCase& c = GetParam();
  ASSERT_TRUE(UartOpen(c.port, 2048, 2048));
  const Log expected = Cat({{In(c.base + 1, 0x05), Out(c.base + 1, 0x0D)},
                            ReadClear(c.base),
                            c.unmask,
                            {Out(c.base + 4, 0x0B)}});
  EXPECT_EQ(bus.Take(), expected);
  EXPECT_EQ(PcGetVector(c.vector), &UartInterrupt);
  EXPECT_TRUE(PcInterruptsEnabled());
  EXPECT_FALSE(UartOpen(c.port, 2048, 2048)) << "a second open of the same slot";
  EXPECT_TRUE(bus.Take().empty());
}

TEST_P(UartRegisters, SetLineProgramsDivisorAndFlushes) {
  const SlotCase& c = GetParam();
  ASSERT_TRUE(UartOpen(c.port, 2048, 2048));
  bus.Take();
  UartSetLine(c.port, 2400, 7, 'e', 2);  // divisor 48, line control 18h + 04h + 02h
  const uint16_t b = c.base;
  const Log expected = Cat({{In(b + 5, 0), In(b + 0, 0), Out(b + 3, 0x1E), In(b + 3, 0x1E), Out(b + 3, 0x9E),
                             Out(b + 0, 48), Out(b + 1, 0), In(b + 3, 0x9E), Out(b + 3, 0x1E)},
                            ReadClear(b, 0, 0, 0),
                            {Out(b + 4, 0x0B)},
                            ReadClear(b, 0, 0, 0),
                            {In(b + 2, 0x01), In(b + 6, 0), In(b + 5, 0)},
                            c.endOfInterrupt});
  EXPECT_EQ(bus.Take(), expected);
  EXPECT_EQ(bus.latch[b], 48);
  EXPECT_EQ(bus.latch[b + 1], 0);
  EXPECT_EQ(UartStatus(c.port), kUartReceiveEmpty | kUartTransmitEmpty);
  EXPECT_TRUE(PcInterruptsEnabled());
}

TEST_P(UartRegisters, FlushTouchesOnlyTheNamedRings) {
  const SlotCase& c = GetParam();
  OpenAndSet();
  const uint16_t b = c.base;
  const Log receive = ReadClear(b, 0, 0, 0);
  const Log transmit = {In(b + 2, 0x01), In(b + 6, 0), In(b + 5, 0)};
  UartFlush(c.port, 'i');
  EXPECT_EQ(bus.Take(), receive);
  UartFlush(c.port, 'O');
  EXPECT_EQ(bus.Take(), transmit);
  UartFlush(c.port, 'b');
  EXPECT_EQ(bus.Take(), Cat({receive, transmit}));
  UartFlush(c.port, 'X');
  EXPECT_TRUE(bus.Take().empty());
}

TEST_P(UartRegisters, CloseRestoresMaskVectorAndInterruptEnableButLeavesDtr) {
  const SlotCase& c = GetParam();
  OpenAndSet();
  UartClose(c.port);
  const Log expected = Cat({{Out(c.base + 1, 0x05)}, c.mask, ReadClear(c.base, 0, 0, 0)});
  EXPECT_EQ(bus.Take(), expected);
  EXPECT_EQ(PcGetVector(c.vector), &OldHandler);
  EXPECT_EQ(bus.regs[c.base + 4], 0x0B);
  UartClose(c.port);  // already closed: nothing
  EXPECT_TRUE(bus.Take().empty());
}

TEST_P(UartRegisters, ReceivedDataInterrupt) {
  const SlotCase& c = GetParam();
  OpenAndSet();
  const uint16_t b = c.base;
  bus.idScript = {0x04};
  bus.dataScript = {'A'};
  UartInterrupt();
  const Log expected = Cat({{In(b + 2, 0x04), In(b, 'A'), In(b + 1, 0x0D), Out(b + 1, 0x0D), Out(b + 1, 0x0D),
                             In(b + 2, 0x01)},
                            c.endOfInterrupt});
  EXPECT_EQ(bus.Take(), expected);
  EXPECT_EQ(UartRead(c.port), 'A');
}

TEST_P(UartRegisters, TransmitInterruptSendsThenStops) {
  const SlotCase& c = GetParam();
  OpenAndSet();
  const uint16_t b = c.base;
  UartWrite(c.port, 'X');
  EXPECT_EQ(bus.Take(), (Log{In(b + 1, 0x0D), Out(b + 1, 0x0F)}));
  EXPECT_EQ(UartStatus(c.port), kUartReceiveEmpty);
  bus.idScript = {0x02, 0x02};
  UartInterrupt();
  const Log expected = Cat({{In(b + 2, 0x02), Out(b, 'X'), In(b + 6, 0), In(b + 1, 0x0F), Out(b + 1, 0x0D),
                             In(b + 2, 0x02), In(b + 6, 0), In(b + 1, 0x0D), Out(b + 1, 0x0D),
                             In(b + 2, 0x01)},
                            c.endOfInterrupt});
  EXPECT_EQ(bus.Take(), expected);
  EXPECT_EQ(UartStatus(c.port), kUartReceiveEmpty | kUartTransmitEmpty);
}

TEST_P(UartRegisters, ModemStatusAndLineStatusInterrupts) {
  const SlotCase& c = GetParam();
  OpenAndSet();
  const uint16_t b = c.base;
  bus.regs[b + 6] = 0xB1;
  bus.regs[b + 5] = 0x62;
  bus.idScript = {0x00, 0x06};
  UartInterrupt();
  const Log expected = Cat({{In(b + 2, 0x00), In(b + 6, 0xB1), In(b + 1, 0x0D), Out(b + 1, 0x0D),
                             In(b + 2, 0x06), In(b + 5, 0x62), In(b + 1, 0x0D), Out(b + 1, 0x0D), Out(b + 1, 0x0D),
                             In(b + 2, 0x01)},
                            c.endOfInterrupt});
  EXPECT_EQ(bus.Take(), expected);
}

INSTANTIATE_TEST_SUITE_P(Slots, UartRegisters, ::testing::ValuesIn(kSlots),
                         [](const auto& info) { return std::string(info.param.name); });

// Operations on ports that are out of range or not open touch nothing; the
// status tests still read the hardware of any port 1 to 4.
TEST(UartRegistersClosed, OperationsOnClosedOrInvalidPorts) {
  PcReset();
  UartInit();
  RecordingBus bus;
  bus.regs[0x2FE] = 0x90;  // DCD on, CTS on
  bus.regs[0x2FD] = 0x00;  // holding register busy
  bus.Install();
  EXPECT_FALSE(UartOpen(0, 2048, 2048));
  EXPECT_FALSE(UartOpen(5, 2048, 2048));
  EXPECT_FALSE(UartOpen(1, 0, 2048));
  UartSetLine(2, 9600, 8, 'N', 1);
  UartFlush(2, 'B');
  UartWrite(2, 'x');
  UartWaitSent(2);
  UartClose(2);
  EXPECT_EQ(UartRead(2), 0);
  EXPECT_TRUE(bus.Take().empty());

  EXPECT_TRUE(UartCarrier(2));
  EXPECT_FALSE(UartCtsLow(2));
  EXPECT_TRUE(UartTxBusy(2));
  EXPECT_EQ(bus.Take(), (Log{In(0x2FE, 0x90), In(0x2FE, 0x90), In(0x2FD, 0x00)}));
  EXPECT_FALSE(UartCarrier(0));
  EXPECT_FALSE(UartCtsLow(5));
  EXPECT_FALSE(UartTxBusy(5));
  EXPECT_TRUE(bus.Take().empty());
  PcReset();
}

// Two slots on one IRQ share the vector: the second open leaves it and the
// mask alone, and only the last close restores them.
TEST(UartRegistersShared, SecondSlotOnTheSameIrq) {
  PcReset();
  UartInit();
  RecordingBus bus;
  bus.regs[0x21] = 0xFC;
  bus.Install();
  PcSetVector(0x0C, OldHandler);
  ASSERT_TRUE(UartOpen(1, 64, 64));
  ASSERT_TRUE(UartOpen(3, 64, 64));  // 3E8h, also IRQ 4
  UartClose(1);
  EXPECT_EQ(PcGetVector(0x0C), &UartInterrupt);
  EXPECT_EQ(bus.regs[0x21], 0xEC);
  UartClose(3);
  EXPECT_EQ(PcGetVector(0x0C), &OldHandler);
  EXPECT_EQ(bus.regs[0x21], 0xFC);
  PcReset();
}

}  // namespace
