// The door's port operations on the resident FOSSIL driver of the emulated PC,
// unchanged: a port the door opens itself, and one the BBS set up before it.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/pc/fossil_driver.h"
#include "platform/pc/intcall.h"
#include "serial/port.h"
#include "serial/port_testing.h"
#include "support/fossil_driver_fixture.h"
#include "support/test_support.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::line;
using namespace tamlex::platform::pc;
using namespace tamlex::serial;

namespace {

TEST_F(FossilDriver, PortOperationsRunOnIt) {
  FossilDriverAttach(2, line);
  PortDefaults();
  std::string identity;
  PortUseFossil(identity);
  EXPECT_EQ(identity, kFossilIdentity);
  EXPECT_TRUE(PortMutable().fossilIsBnu) << "the door then sends the extended high speeds";
  PortOpen(2);
  EXPECT_TRUE(PortMutable().portOpened);
  PortSetSpeed(115200);
  EXPECT_TRUE(PortCarrier());
  EXPECT_FALSE(PortCharWaiting());
  for (char c : std::string("\x1b[2J")) PortSendChar(static_cast<uint8_t>(c));
  PortDrainOutput();
  EXPECT_EQ(ChannelMemoryTake(line), "\x1b[2J");
  ChannelMemoryPush(line, "Q");
  DoorPauses();
  EXPECT_TRUE(PortCharWaiting());
  EXPECT_EQ(PortReceiveChar(), 'Q');
  ChannelMemorySetCarrier(line, false);
  EXPECT_FALSE(PortCarrier());
  PortClose(2);
  EXPECT_EQ(Call(0x03, 1).ax, 0);
}

// A BBS that set the driver up before the door started: the door skips 04h, 05h
// and the speed, and the port's channel is still the caller's line. A port the
// door has de-initialised stays closed until 04h.
TEST_F(FossilDriver, PortSetUpBeforeTheDoorServesTheLine) {
  struct {
    const char* name;
    bool keepActive;
  } cases[] = {{"initialised by the door", false}, {"set up by the BBS", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FossilDriverReset();
    FossilDriverAttach(2, line);
    ChannelMemorySetCarrier(line, true);
    PortDefaults();
    PortSetKeepActive(c.keepActive);
    std::string identity;
    PortUseFossil(identity);
    PortOpen(2);
    EXPECT_TRUE(PortMutable().portOpened);
    PortSetSpeed(19200);
    EXPECT_TRUE(PortCarrier()) << "the caller is there from the first status";
    ChannelMemoryPush(line, "k");
    DoorPauses();
    EXPECT_TRUE(PortCharWaiting());
    EXPECT_EQ(PortReceiveChar(), 'k');
    for (char ch : std::string("hello")) PortSendChar(static_cast<uint8_t>(ch));
    PortDrainOutput();
    EXPECT_EQ(ChannelMemoryTake(line), "hello");
    PortClose(2);
    EXPECT_EQ(Call(0x03, 1).ax & 0x0080, c.keepActive ? 0x0080 : 0) << "a kept port stays with the BBS";
  }
  FossilDriverReset();
  FossilDriverAttach(1, line);
  Call(0x05);
  EXPECT_EQ(Call(0x03).ax, 0) << "a de-initialised port answers nothing";
  Call(0x01, 0, 'x');
  Call(0x08);
  EXPECT_EQ(ChannelMemoryTake(line), "");
  EXPECT_EQ(Call(0x04).ax, 0x1954);
  EXPECT_NE(Call(0x03).ax & 0x0080, 0);
}

}  // namespace
