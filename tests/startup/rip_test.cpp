// The RIP query against a fake FOSSIL line: answers of every length, silence,
// a late answer, a dropped carrier, and a local session that sends nothing.
#include <gtest/gtest.h>

#include "startup_fixture.h"
#include "door/dropfile/session_state.h"
#include "platform/local/screen_state.h"
#include "serial/port_state.h"

namespace {

// Counts INT 28h calls, the DOS idle interrupt, made while the query waits.
int gSlices = 0;
void CountSlice(Registers&) { ++gSlices; }

class RipTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    gSlices = 0;
    IntSetHandler(0x28, CountSlice);
    InstallFakeFossil();
    SessionState().localMode = false;
    SessionState().comPort = 1;
    SessionState().useFossil = true;
    std::string identity;
    PortUseFossil(identity);
    PortOpen(1);
    ASSERT_TRUE(PortMutable().portOpened);
    // Opening the port may already have called the driver; the list starts empty so a test can
    // claim that DetectRip called nothing.
    gFake.functions.clear();
  }
};

const std::string kQuery = "\x1b[0;30m\r\n\x1b[!\r\n";

}  // namespace

// Past a fixed 222 ms the expected times count rounds of 2 ms, 667 at most. Fourteen characters
// end the wait at 222 + 28 = 250 ms, silence at 222 + 1334 = 1556 ms. The late answer takes 139
// empty rounds up to 500 ms and 14 more to be read, 153 in all.
TEST_F(RipTest, AnswersDecideAndTimeIsBounded) {
  struct {
    const char* name;
    std::string answer;
    uint64_t delayMs;  // the answer can be read from this point on
    bool rip;
    uint64_t elapsedMs;
    size_t left;  // characters left for the next key read
    int slices;
  } const kCases[] = {
      {"silent terminal", "", 0, false, 222 + 667 * 2, 0, 13},
      {"RI then silence", "RI", 0, false, 222 + 667 * 2, 0, 13},
      {"fourteen characters", "RIPSCRIP015410", 0, true, 222 + 14 * 2, 0, 0},
      {"terminator after the answer is dropped", "RIPSCRIP015410\r", 0, true, 222 + 14 * 2, 0, 0},
      {"twenty characters", "RIPSCRIP015400\rhello", 0, true, 222 + 14 * 2, 5, 0},
      {"short answer", "RIP\r", 0, true, 222 + 667 * 2, 0, 13},
      {"typed keys are consumed", "hello there, sysop", 0, false, 222 + 14 * 2, 4, 0},
      {"late answer", "RIPSCRIP015410", 500, true, 222 + 153 * 2, 0, 2},
      {"answer after the query ends", "RIPSCRIP015410", 2000, false, 222 + 667 * 2, 14, 13},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScreenReset();
    gSlices = 0;
    gFake.sent.clear();
    gFake.incoming = c.answer;
    gFake.taken = 0;
    const uint64_t start = ClockMs();
    gFake.availableAt = start + c.delayMs;
    EXPECT_EQ(DetectRip(), c.rip);
    EXPECT_EQ(ClockMs() - start, c.elapsedMs);
    EXPECT_EQ(gFake.Left(), c.left);
    EXPECT_EQ(gSlices, c.slices);
    EXPECT_EQ(gFake.sent, kQuery);
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(Row(2), "Checking for RIP");
    EXPECT_EQ(Row(3), c.rip ? "Rip Detected" : "");
    EXPECT_EQ(ScreenMutable().cursorRow, c.rip ? 5 : 4);
    // The answer due at 2000 ms is not there yet when the query ends at 1556 ms, so no key is
    // read. Otherwise the next key is the first unread character: of 18 typed, 4 are left, so
    // index 14, the 'y' of "sysop".
    if (c.left > 0 && gFake.Ready()) {
      EXPECT_EQ(ConsoleReadKey(), static_cast<uint8_t>(c.answer[c.answer.size() - c.left]));
    }
  }
}

TEST_F(RipTest, CarrierLostDuringTheQueryEndsTheProgram) {
  // 300 ms lies between the first 222 ms and the 1556 ms limit, so the carrier drops while the
  // answer is awaited.
  gFake.carrierUntil = ClockMs() + 300;
  EXPECT_EQ(RunUntilHalt([] { DetectRip(); }), 0);
  EXPECT_EQ(Row(4), "Carrier Dropped, returning to BBS.");
}

TEST_F(RipTest, LocalSessionSendsNothing) {
  SessionState().localMode = true;
  // An answer is waiting, so a false result comes from local mode and not from silence.
  gFake.incoming = "RIPSCRIP015410";
  const uint64_t start = ClockMs();
  EXPECT_FALSE(DetectRip());
  EXPECT_EQ(ClockMs(), start);
  EXPECT_TRUE(gFake.functions.empty());
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(ScreenMutable().cursorRow, 1);
}
