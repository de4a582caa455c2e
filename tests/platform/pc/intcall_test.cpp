// The Linux machine's interrupt answers, dispatch to installed handlers, and
// the real-mode memory.
#include <gtest/gtest.h>

#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/local/screen.h"
#include "platform/pc/intcall.h"
#include "support/test_support.h"
#include "platform/local/screen_testing.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::platform::pc;

namespace {

// The hook leaves its run count and the last wait length here for the tests to read. SetUp zeroes
// only the count, so a test that checks gIdleMs has to seed it first.
int gIdleCalls = 0;
int gIdleMs = 0;
// Counts idle waits in place of sleeping.
void CountIdle(int ms) {
  ++gIdleCalls;
  gIdleMs = ms;
}

class IntCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    gIdleCalls = 0;
    IdleSetHook(CountIdle);
  }
};

struct Call {
  const char* name;
  uint8_t vector;
  Registers in;
  Registers out;  // the registers expected afterwards
};

Registers Regs(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  return r;
}

// Flags, segments and index registers count too, so a case also fails when an interrupt changes a
// register its row never mentions.
bool Same(const Registers& a, const Registers& b) {
  return a.ax == b.ax && a.bx == b.bx && a.cx == b.cx && a.dx == b.dx && a.si == b.si &&
         a.di == b.di && a.ds == b.ds && a.es == b.es && a.flags == b.flags;
}

TEST_F(IntCallTest, MachineAnswers) {
  // Where out equals in, the interrupt must leave the registers alone, which callers read as "not
  // present". In the mode answer 5003h, AH is 80 columns and AL is mode 3.
  const Call calls[] = {
      {"DOS version", 0x21, Regs(0x3000), Regs(0x0000)},
      {"DESQview test", 0x21, Regs(0x2B01, 0, 0x4445, 0x5351), Regs(0x2BFF, 0, 0x4445, 0x5351)},
      {"true DOS version", 0x21, Regs(0x3306, 0x1234), Regs(0x3306, 0)},
      {"Windows test", 0x2F, Regs(0x1600), Regs(0x1600)},
      {"EGA info", 0x10, Regs(0x1200, 0xFF10), Regs(0x1200, 0x0000)},
      {"font height", 0x10, Regs(0x1130), Regs(0x1130, 0, 16, 24)},
      {"equipment", 0x11, Regs(0x1234), Regs(0x0020)},
      {"DESQview pause", 0x15, Regs(0x1000), Regs(0x1000)},
      {"no FOSSIL", 0x14, Regs(0x0400, 0, 0, 0), Regs(0x0400, 0, 0, 0)},
      {"get mode", 0x10, Regs(0x0F00), Regs(0x5003)},
  };
  for (const Call& c : calls) {
    Registers r = c.in;
    IntCall(c.vector, r);
    EXPECT_TRUE(Same(r, c.out)) << c.name << ": ax=" << std::hex << r.ax << " bx=" << r.bx
                                << " cx=" << r.cx;
  }
  // Even the DESQview pause in the table must not reach the idle hook.
  EXPECT_EQ(gIdleCalls, 0);
}

// The DOS idle call and the Windows release give the time slice back: outside
// a wait it does not sleep, in a key wait it sleeps until input, in a timed
// wait no longer than its deadline.
TEST_F(IntCallTest, IdleCallsGiveTheTimeSlice) {
  struct {
    const char* name;
    bool scoped;
    // Milliseconds added to the clock when the case runs; kIdleNoDeadline is a marker and is
    // passed on unchanged, since adding the clock would make it an ordinary time.
    uint64_t untilAfterNow;
    int sleptMs;
  } const kCases[] = {
      {"outside a wait", false, 0, 0},
      {"key wait", true, kIdleNoDeadline, kIdleForever},
      {"timed wait", true, 7, 7},
  };
  for (const auto& c : kCases) {
    for (uint8_t vector : {uint8_t{0x2F}, uint8_t{0x28}}) {
      SCOPED_TRACE(c.name);
      gIdleCalls = 0;
      // Neither 0 nor 7, so a hook that never ran cannot pass on a leftover length.
      gIdleMs = -2;
      const uint64_t until = c.untilAfterNow == kIdleNoDeadline ? kIdleNoDeadline : ClockMs() + c.untilAfterNow;
      Registers r = Regs(vector == 0x2F ? 0x1680 : 0);
      if (c.scoped) {
        // The scope has to be alive during the interrupt, as the deadline applies only while it
        // exists.
        const IdleSliceScope scope(until);
        IntCall(vector, r);
      } else {
        IntCall(vector, r);
      }
      EXPECT_EQ(gIdleCalls, 1) << int(vector);
      EXPECT_EQ(gIdleMs, c.sleptMs) << int(vector);
    }
  }
}

TEST_F(IntCallTest, VideoModeAndCursorShapeReachScreen) {
  Registers r = Regs(0x0001);
  IntCall(0x10, r);
  EXPECT_EQ(ScreenVideoMode(), 1);
  // CH holds the start line and CL the end line: 0E0Fh gives 14 and 15.
  r = Regs(0x0100, 0, 0x0E0F);
  IntCall(0x10, r);
  EXPECT_EQ(ScreenMutable().cursorStart, 14);
  EXPECT_EQ(ScreenMutable().cursorEnd, 15);
  r = Regs(0x0F00);
  IntCall(0x10, r);
  EXPECT_EQ(r.al(), 1);
}

void Doubler(Registers& r) { r.dx = static_cast<uint16_t>(r.ax * 2); }

TEST_F(IntCallTest, InstalledHandlerIsCalledAndResetRemovesIt) {
  IntSetHandler(0x14, Doubler);
  EXPECT_EQ(IntGetHandler(0x14), Doubler);
  Registers r = Regs(21);
  IntCall(0x14, r);
  EXPECT_EQ(r.dx, 42);
  IntResetHandlers();
  EXPECT_EQ(IntGetHandler(0x14), nullptr);
  // The reset drops the installed handler but leaves INT 21h answered.
  EXPECT_NE(IntGetHandler(0x21), nullptr);
}

TEST_F(IntCallTest, MemoryAllocationIsParagraphAlignedAndAddressable) {
  // The offsets start at 1 so that the zeros checked below must have been written by the
  // allocator.
  uint16_t s1 = 0, o1 = 1, s2 = 0, o2 = 1;
  DosMemoryAlloc(17, s1, o1);
  DosMemoryAlloc(1, s2, o2);
  EXPECT_EQ(s1, 0x1000);
  EXPECT_EQ(o1, 0);
  EXPECT_EQ(s2, 0x1002);  // 17 bytes take two paragraphs
  *DosMemoryPtr(s1, 16) = 0xAB;
  // Segment 1000h offset 16 and segment 1001h offset 0 are both linear 10010h.
  EXPECT_EQ(*DosMemoryPtr(s1 + 1, 0), 0xAB);  // same linear address
  EXPECT_EQ(DosMemoryPtr(0xFFFF, 0x0010), DosMemoryPtr(0, 0));  // wraps at 1 MiB
  // The reset clears the bytes as well as restarting allocation at segment 1000h.
  DosMemoryReset();
  EXPECT_EQ(*DosMemoryPtr(s1, 16), 0);
  DosMemoryAlloc(1, s1, o1);
  EXPECT_EQ(s1, 0x1000);
}

TEST_F(IntCallTest, MemoryExhaustionGivesNullPointer) {
  uint16_t s = 1, o = 1;
  // FFFFh bytes round up to 1000h paragraphs, so the ninth block starts at 9000h and ends at
  // A000h, leaving no room for even 16 bytes.
  for (int i = 0; i < 9; ++i) DosMemoryAlloc(0xFFFF, s, o);  // 0x1000 .. 0xA000
  EXPECT_EQ(s, 0x9000);
  DosMemoryAlloc(16, s, o);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(o, 0);
}

}  // namespace
