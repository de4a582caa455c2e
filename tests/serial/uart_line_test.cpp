// What UartSetLine programs into the UART for each speed and framing: the divisor
// latch and the line control value, read back from a recording bus.
#include <gtest/gtest.h>

#include "platform/pc/pc.h"
#include "serial/uart_driver.h"
#include "uart_test_bus.h"

using namespace tamlex::serial;

namespace {

struct LineCase {
  int32_t speed;
  uint8_t dataBits;
  char parity;
  uint8_t stopBits;
  uint16_t divisor;
  uint8_t lineControl;
};

const LineCase kLineCases[] = {
    {0, 8, 'N', 1, 384, 0x03},        // no speed known: 300 bit/s
    {110, 8, 'N', 1, 384, 0x03},      // below the lowest speed
    {-9600, 8, 'N', 1, 384, 0x03},
    {300, 8, 'n', 1, 384, 0x03},
    {1200, 8, 'N', 1, 96, 0x03},
    {2400, 8, 'e', 1, 48, 0x1B},
    {9600, 7, 'E', 1, 12, 0x1A},
    {14400, 8, 'o', 2, 8, 0x0F},
    {19200, 8, 'O', 1, 6, 0x0B},
    {38400, 5, 'M', 1, 3, 0x28},
    {46080, 6, 's', 1, 3, 0x39},      // 2.5 rounds up
    {57600, 8, 'S', 2, 2, 0x3F},
    {76800, 8, 'm', 1, 2, 0x2B},      // 1.5 rounds up
    {115200, 8, 'N', 1, 1, 0x03},
    {230400, 8, 'N', 1, 1, 0x03},     // above the highest speed
    {9600, 8, 'x', 1, 12, 0x03},      // unknown parity letter: none
    {9600, 9, 'N', 1, 12, 0x03},      // unknown data bits: 8
    {9600, 4, 'E', 0, 12, 0x1B},
    {9600, 8, 'N', 3, 12, 0x03},      // only 2 gives two stop bits
};

TEST(UartLine, DivisorAndLineControlAsProgrammed) {
  for (const LineCase& c : kLineCases) {
    PcReset();
    UartInit();
    RecordingBus bus;
    bus.scriptBase = 0x3F8;
    bus.Install();
    ASSERT_TRUE(UartOpen(1, 16, 16));
    UartSetLine(1, c.speed, c.dataBits, c.parity, c.stopBits);
    const uint16_t divisor = static_cast<uint16_t>(bus.latch[0x3F9] << 8 | bus.latch[0x3F8]);
    EXPECT_EQ(divisor, c.divisor) << "speed " << c.speed;
    EXPECT_EQ(bus.regs[0x3FB], c.lineControl)
        << "speed " << c.speed << " " << int(c.dataBits) << c.parity << int(c.stopBits);
    EXPECT_EQ(UartDivisor(c.speed), c.divisor);
    UartClose(1);
  }
  PcReset();
}

}  // namespace
