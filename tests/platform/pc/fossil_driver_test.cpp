// The resident FOSSIL driver over memory channels, a socket and a pty: initialisation
// answers, status bits, bytes both ways, the information block, speeds from the
// line byte, and waits that end when the line is gone or stalls.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/pc/fossil_driver.h"
#include "platform/pc/intcall.h"
#include "support/test_support.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::line;
using namespace tamlex::platform::pc;

namespace {

// One INT 14h call: function, port, AL; returns the registers it left.
Registers Call(uint8_t function, uint16_t port = 0, uint8_t al = 0) {
  Registers r;
  r.setAh(function);
  r.setAl(al);
  r.dx = port;
  IntCall(0x14, r);
  return r;
}

// The door pauses: the driver takes in what reached the line meanwhile, and
// the output it holds leaves.
void DoorPauses() { DelayMs(0); }

class FossilDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    FossilDriverInstall();
    line = ChannelOpenMemory();
    FossilDriverAttach(1, line);
  }
  void TearDown() override {
    FossilDriverReset();
    ChannelClose(line);
  }
  Channel* line = nullptr;
};

TEST_F(FossilDriver, InitialiseAnswersOnlyForBoundPorts) {
  EXPECT_EQ(Call(0x04, 0).ax, 0x1954);
  EXPECT_EQ(Call(0x04, 0).ax, 0x1954) << "a second initialise keeps the line";
  EnvOverride("TAMLEX_COM2", "");
  EXPECT_NE(Call(0x04, 1).ax, 0x1954);
  EXPECT_NE(ChannelLastFailure().find("TAMLEX_COM2"), std::string::npos);
  EXPECT_NE(Call(0x04, 9).ax, 0x1954) << "only COM1 to COM9";
}

TEST_F(FossilDriver, StatusBitsFollowTheLine) {
  Call(0x04);
  struct {
    const char* name;
    bool carrier, cts;
    const char* pending;
    uint16_t status;
  } cases[] = {
      {"idle", true, true, "", 0x6088},
      {"data", true, true, "x", 0x6188},
      {"no carrier", false, true, "", 0x6008},
      {"line full", true, false, "", 0x0088},
  };
  for (const auto& c : cases) {
    ChannelMemorySetCarrier(line, c.carrier);
    ChannelMemorySetCts(line, c.cts);
    ChannelMemoryPush(line, c.pending);
    DoorPauses();
    EXPECT_EQ(Call(0x03).ax, c.status) << c.name;
    Call(0x0A);
  }
}

TEST_F(FossilDriver, BytesPassBothWays) {
  Call(0x04);
  for (int ch : {int{'H'}, int{'i'}, 0x00, 0xFF}) Call(0x01, 0, static_cast<uint8_t>(ch));
  Call(0x03);
  EXPECT_EQ(ChannelMemoryTake(line), "") << "output waits while the door goes on, asking costs nothing";
  DoorPauses();
  EXPECT_EQ(ChannelMemoryTake(line), std::string("Hi\0\xff", 4)) << "and leaves when the door stops";
  const std::string screen(4096, 's');
  for (char ch : screen) Call(0x01, 0, static_cast<uint8_t>(ch));
  EXPECT_EQ(ChannelMemoryTake(line), screen) << "a full buffer goes out unasked";
  Call(0x01, 0, 'a');
  ClockAdvance(4);
  Call(0x01, 0, 'b');
  EXPECT_EQ(ChannelMemoryTake(line), "ab") << "so does output the door kept on sending behind";
  ChannelMemoryPush(line, "ok");
  EXPECT_EQ(Call(0x03).ah() & 0x01, 0x01) << "what the caller sent before the status call is seen by it";
  EXPECT_EQ(Call(0x02).ax, 'o');
  EXPECT_EQ(Call(0x02).ax, 'k');
  EXPECT_EQ(Call(0x03).ah() & 0x01, 0);
}

TEST_F(FossilDriver, WaitsEndWhenTheLineIsGone) {
  Call(0x04);
  ChannelMemorySetCarrier(line, false);
  EXPECT_EQ(Call(0x02).ah(), 0x80) << "receive with no carrier times out";
  ChannelMemorySetCarrier(line, true);
  ProgramRequestHangup();
  EXPECT_EQ(Call(0x02).ah(), 0x80) << "and so does a hang-up by the BBS";
}

// A send into a line that takes nothing waits, with the carrier up, until the
// line's stall limit; then the carrier is lost, the character dropped, and the
// wait for the output at the end returns at once.
TEST_F(FossilDriver, SendIntoAStalledLineWaitsForTheStallLimit) {
  Call(0x04);
  ChannelMemorySetCts(line, false);
  const uint64_t start = ClockMs();
  for (int i = 0; i < 4096; ++i) Call(0x01, 0, 'a');
  EXPECT_EQ(ClockMs(), start) << "the buffer takes 4096 characters without waiting";
  EXPECT_NE(Call(0x03).al() & 0x80, 0) << "a full line still has its carrier";
  Call(0x01, 0, 'Z');
  const uint64_t limitMs = kLineStallSeconds * 1000ull;
  EXPECT_GE(ClockMs() - start, limitMs);
  EXPECT_LE(ClockMs() - start, limitMs + 100);
  EXPECT_EQ(Call(0x03).al() & 0x80, 0) << "a line that took nothing for the limit has no carrier";
  const uint64_t drainStart = ClockMs();
  Call(0x08);
  EXPECT_EQ(ClockMs() - drainStart, 0u) << "nothing is waited for on a lost line";
  ChannelMemorySetCts(line, true);
  Call(0x08);
  EXPECT_EQ(ChannelMemoryTake(line), "") << "output to a lost line is gone";
}

// The door waits for a byte on COM1 while COM2's line takes nothing and the
// caller's bytes on COM2 lie unread in its buffer. COM2's stall limit is the
// wait's deadline: when it comes, the wait's look at COM2 loses that line, and
// the wait then sleeps until something arrives on COM1.
TEST_F(FossilDriver, AStallOnAnotherPortIsSeenByTheWait) {
  Channel* other = ChannelOpenMemory();
  FossilDriverAttach(2, other);
  Call(0x04);
  Call(0x04, 1);
  ChannelMemoryPush(other, "unread");
  DoorPauses();
  ChannelMemorySetCts(other, false);
  Call(0x01, 1, 'x');
  DoorPauses();
  const uint64_t stallAt = ClockMs() + kLineStallSeconds * 1000ull;
  ASSERT_EQ(ChannelStallDeadline(other), stallAt) << "COM2's output waits for its line";
  TimedPollSleeps().clear();
  IdleSetPoller(TimedPoll);
  EXPECT_THROW(Call(0x02), SleepsUntilInput);
  IdleSetPoller(nullptr);
  EXPECT_EQ(TimedPollSleeps(), (std::vector<int>{kLineStallSeconds * 1000, kIdleForever}))
      << "one sleep to COM2's stall limit, then one until input";
  EXPECT_EQ(ChannelStallDeadline(other), kIdleNoDeadline) << "the wait lost COM2's stalled line";
  EXPECT_EQ(Call(0x03, 1).al() & 0x80, 0);
  FossilDriverReset();
  ChannelClose(other);
}

TEST_F(FossilDriver, PurgesAndDeinitialise) {
  Call(0x04);
  ChannelMemoryPush(line, "stale");
  DoorPauses();
  EXPECT_EQ(Call(0x03).ah() & 0x01, 0x01);
  Call(0x0A);
  EXPECT_EQ(Call(0x03).ah() & 0x01, 0);
  Call(0x01, 0, 'p');
  Call(0x09);
  Call(0x08);
  EXPECT_EQ(ChannelMemoryTake(line), "") << "purged output never leaves";
  Call(0x05);
  EXPECT_EQ(Call(0x03).ax, 0);
  Call(0x01, 0, 'x');
  EXPECT_EQ(ChannelMemoryTake(line), "") << "nothing goes out after de-initialise";
}

TEST_F(FossilDriver, InformationBlockPointsAtTheIdentity) {
  Call(0x04);
  struct {
    uint16_t cx;
    uint16_t copied;
  } cases[] = {{19, 19}, {4, 4}, {40, 19}};
  for (const auto& c : cases) {
    uint16_t seg = 0, off = 0;
    DosMemoryAlloc(40, seg, off);
    std::memset(DosMemoryPtr(seg, off), 0xEE, 40);
    Registers r;
    r.setAh(0x1B);
    r.cx = c.cx;
    r.es = seg;
    r.di = off;
    IntCall(0x14, r);
    EXPECT_EQ(r.ax, c.copied);
    const uint8_t* b = DosMemoryPtr(seg, off);
    EXPECT_EQ(b[c.copied], 0xEE) << "no byte beyond CX";
    if (c.copied < 19) continue;
    EXPECT_EQ(b[0] | b[1] << 8, 19);
    EXPECT_EQ(b[2], 5);
    const char* text = reinterpret_cast<const char*>(DosMemoryPtr(static_cast<uint16_t>(b[6] | b[7] << 8),
                                                                  static_cast<uint16_t>(b[4] | b[5] << 8)));
    EXPECT_STREQ(text, kFossilIdentity);
    EXPECT_EQ(b[16], 80);
  }
}

TEST_F(FossilDriver, LineByteSetsTheSerialSpeed) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  EnvOverride("TAMLEX_COM3", ptsname(master));
  ASSERT_EQ(Call(0x04, 2).ax, 0x1954);
  struct {
    uint8_t lineByte;
    uint16_t key;
    speed_t speed;
  } cases[] = {
      {0x03, 0, B19200}, {0x23, 0, B38400}, {0x43, 0, B300},         {0xA3, 0, B2400},
      {0xE3, 0, B9600},  {0x83, 0, B1200},  {0x63, 0x69DC, B57600}, {0x83, 0x69DC, B115200},
  };
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  for (const auto& c : cases) {
    Registers r;
    r.setAh(0x00);
    r.setAl(c.lineByte);
    r.bx = r.cx = c.key;
    r.dx = 2;
    IntCall(0x14, r);
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.speed) << std::hex << int(c.lineByte);
  }
  close(slave);
  Call(0x05, 2);
  close(master);
}

// On a socket the status answers from what the driver last saw of the line:
// every change still shows at the first status after the driver could see it,
// and while output waits for the caller each status asks the line again, so
// the stall limit loses the carrier at once.
TEST_F(FossilDriver, StatusOnASocketFollowsTheLine) {
  int caller = -1;
  Channel* socketLine = nullptr;
  // COM3 on a fresh socket with small buffers; caller is the far end.
  auto open = [&] {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const int small = 4096;
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string reason;
    socketLine = ChannelOpenValue("fd:" + std::to_string(sv[1]), reason);
    ASSERT_NE(socketLine, nullptr) << reason;
    caller = sv[0];
    FossilDriverAttach(3, socketLine);
    ASSERT_EQ(Call(0x04, 2).ax, 0x1954);
    ASSERT_EQ(Call(0x03, 2).ax, 0x6088) << "carrier, room, empty";
  };
  auto close = [&] {
    Call(0x05, 2);
    ChannelClose(socketLine);
    if (caller >= 0) ::close(caller);
    caller = -1;
  };

  open();
  Call(0x01, 2, 'x');
  EXPECT_EQ(Call(0x03, 2).ax, 0x2088) << "a byte waits in the buffer";
  DoorPauses();
  EXPECT_EQ(Call(0x03, 2).ax, 0x6088) << "and has left";
  char got[8] = {};
  EXPECT_EQ(read(caller, got, sizeof got), 1);
  // The caller stops reading: the line takes a while, then output waits.
  for (int round = 0; round < 64 && ChannelStallDeadline(socketLine) == kIdleNoDeadline; ++round) {
    for (int i = 0; i < 4096; ++i) Call(0x01, 2, 'y');
    DoorPauses();
  }
  ASSERT_NE(ChannelStallDeadline(socketLine), kIdleNoDeadline) << "output waits for the caller";
  EXPECT_NE(Call(0x03, 2).al() & 0x80, 0);
  ClockAdvance(static_cast<uint64_t>(kLineStallSeconds) * 1000u);
  EXPECT_EQ(Call(0x03, 2).al() & 0x80, 0) << "the stall limit loses the carrier at the next status";
  close();

  open();
  ::close(caller);
  caller = -1;
  DoorPauses();
  EXPECT_EQ(Call(0x03, 2).al() & 0x80, 0) << "a caller who hung up is gone after the pause";
  close();

  open();
  ProgramRequestHangup();
  EXPECT_EQ(Call(0x03, 2).al() & 0x80, 0) << "a hang-up by the BBS shows at once";
  close();
}

}  // namespace
