// The caller's time in the key wait, on the test clock: the inactivity
// warning and time-out, the time-left warnings (each once) and end, a key that
// takes a warning away or arrives as the time runs out, the waits' deadlines,
// and the sysop's status row (its text, and the caller's bytes without it).
#include <cstdint>
#include <string>
#include <vector>

#include "console_fixture.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "door/console/console_testing.h"
#include "door/dropfile/session_testing.h"
#include "platform/local/screen_testing.h"

using namespace tamlex::platform::dos;

namespace {

constexpr uint64_t kSecond = 1000, kMinute = 60 * kSecond;

// Every sleep the key wait asks for, in milliseconds.
std::vector<int> gSleeps;

// The wait on the test clock: the clock runs on to the caller's next key or
// to the wait's end, whichever comes first; a wait for ever with nothing to
// come means the keys ran out.
void SleepOnTestClock(int maxMs) {
  gSleeps.push_back(maxMs);
  uint64_t until = maxMs >= 0 ? ClockMs() + static_cast<uint64_t>(maxMs) : UINT64_MAX;
  if (!gLine.incoming.empty()) until = std::min(until, gLine.incoming.front().atMs);
  if (until == UINT64_MAX) KeyboardCheckExhausted();
  if (until > ClockMs()) ClockAdvance(until - ClockMs());
}

std::vector<WatchTimeOut> gTimeOuts;
void RecordTimeOut(WatchTimeOut why) { gTimeOuts.push_back(why); }

// How often text occurs in s.
int Count(const std::string& s, const std::string& text) {
  int n = 0;
  for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
  return n;
}

class ClockTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    IdleSetHook(SleepOnTestClock);
    gSleeps.clear();
    gTimeOuts.clear();
    WatchSetTimeOutNotice(RecordTimeOut);
    SessionState().callerFirstName = "JOHN";
    SessionState().callerLastName = "SMITH";
    SessionState().securityLevel = 20;
  }
  static void Start(uint32_t idleSeconds, uint32_t minutesLeft, bool statusRow = false) {
    WatchClockSettings s;
    s.idleSeconds = idleSeconds;
    s.minutesLeft = minutesLeft;
    s.statusRow = statusRow;
    s.line = "COM1 fd:5,telnet";
    s.charset = "CP437";
    WatchStartClock(s);
  }
  // Draws a recognisable middle of the screen in a colour of its own.
  static void DrawForm() {
    ConsoleSetColours(11, 0);
    for (int row = 10; row <= 14; ++row) ConsoleWriteAt(1, row, std::string(80, static_cast<char>('a' + row)));
    ConsoleSetColours(7, 0);
    ConsoleGotoXY(5, 20);
  }
};

const char* const kIdleWarning = "Still there? Press a key, or the session ends in 1 minute";

// Nobody types: the warning comes a minute before the limit on both screens,
// with a bell, and the session ends at the limit as a lost carrier does.
TEST_F(ClockTest, IdleCallerIsWarnedThenTimedOut) {
  DrawForm();
  Start(300, 0);
  const uint64_t t0 = ClockMs();
  EXPECT_EQ(RunUntilHalt([] { ConsoleReadKey(); }), 0);
  EXPECT_EQ(ClockMs() - t0, 300 * kSecond);
  EXPECT_EQ(gSleeps, (std::vector<int>{240000, 60000})) << "one sleep to the warning, one to the end";
  ASSERT_EQ(gTimeOuts, (std::vector<WatchTimeOut>{WatchTimeOut::kIdle}));
  EXPECT_EQ(Count(gLine.sent, kIdleWarning), 1);
  EXPECT_EQ(Count(gLine.sent, "\a"), 1);
  EXPECT_EQ(Screen().bells, 1);
  EXPECT_NE(ScreenRowText(12).find("Inactivity time-out, returning to BBS."), std::string::npos);
  EXPECT_NE(gLine.sent.find("Inactivity time-out, returning to BBS."), std::string::npos);
  ASSERT_FALSE(ProgramLastWordsList().empty());
  EXPECT_EQ(ProgramLastWordsList().back(), "Inactivity time-out, returning to BBS.");
}

// A key after the warning: the box goes from both screens (what it covered,
// in its colours, and the pen where it was), the key is delivered, and the
// count starts again from the next wait.
TEST_F(ClockTest, KeyAfterTheWarningTakesItAwayAndCountsAgain) {
  DrawForm();
  const std::string rows[] = {ScreenRowText(11), ScreenRowText(12), ScreenRowText(13)};
  Start(300, 0);
  LineQueueAt("k", 250 * kSecond);
  EXPECT_EQ(ConsoleReadKey(), 'k');
  EXPECT_EQ(Count(gLine.sent, kIdleWarning), 1);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(ScreenRowText(11 + r), rows[r]) << "row " << 11 + r;
  EXPECT_EQ(Screen().cells[11][30].attr, Attr(11, 0));
  EXPECT_EQ(Screen().cursorCol, 5);
  EXPECT_EQ(Screen().cursorRow, 20);
  EXPECT_EQ(Console().currentForeground, 7);
  // The caller's screen gets the covered text back after the warning.
  const size_t warned = gLine.sent.find(kIdleWarning);
  EXPECT_NE(gLine.sent.find(std::string(10, 'a' + 12), warned), std::string::npos);
  EXPECT_TRUE(gLine.sent.size() >= 7 && gLine.sent.substr(gLine.sent.size() - 7) == "\x1b[20;5f");

  gSleeps.clear();
  const uint64_t again = ClockMs();
  EXPECT_EQ(RunUntilHalt([] { ConsoleReadKey(); }), 0);
  EXPECT_EQ(ClockMs() - again, 300 * kSecond) << "the count starts again at the key";
  EXPECT_EQ(Count(gLine.sent, kIdleWarning), 2);
}

// The time left: warned at five minutes and at one minute, each once however
// the caller types meanwhile, then the end. Limits too short for a warning
// give only the ones that still fit.
TEST_F(ClockTest, TimeLeftIsWarnedTwiceThenEndsTheSession) {
  struct {
    uint32_t minutes;
    int fiveWarnings, oneWarnings;
  } const cases[] = {{10, 1, 1}, {5, 1, 1}, {3, 0, 1}, {1, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    SetUp();
    Start(0, c.minutes);
    const uint64_t t0 = ClockMs();
    // Keys now and then: each takes the box away, none brings a warning back.
    for (uint64_t at = 30 * kSecond; at < c.minutes * kMinute; at += 50 * kSecond) LineQueueAt("x", t0 + at);
    EXPECT_EQ(RunUntilHalt([] {
                for (;;) ConsoleReadKey();
              }),
              0);
    EXPECT_EQ(ClockMs() - t0, c.minutes * kMinute);
    EXPECT_EQ(gTimeOuts, (std::vector<WatchTimeOut>{WatchTimeOut::kTimeUsed}));
    EXPECT_EQ(Count(gLine.sent, "5 minutes of your time are left"), c.fiveWarnings);
    EXPECT_EQ(Count(gLine.sent, "1 minute of your time is left"), c.oneWarnings);
    EXPECT_NE(gLine.sent.find("Time limit reached, returning to BBS."), std::string::npos);
  }
}

// A key that is there when the time runs out is still served (the answer to a
// question the caller has given, a confirmed save); the next wait ends, even
// with more keys typed ahead.
TEST_F(ClockTest, KeyWaitingAtTheEndIsServedAndTheNextWaitEnds) {
  Start(0, 2);
  const uint64_t t0 = ClockMs();
  ClockAdvance(2 * kMinute + 5 * kSecond);
  LineQueue("YZ");
  EXPECT_EQ(ConsoleReadKey(), 'Y');
  EXPECT_TRUE(gTimeOuts.empty());
  EXPECT_EQ(RunUntilHalt([] { ConsoleReadKey(); }), 0);
  EXPECT_EQ(gTimeOuts, (std::vector<WatchTimeOut>{WatchTimeOut::kTimeUsed}));
  EXPECT_EQ(ClockMs() - t0, 2 * kMinute + 5 * kSecond) << "ended at once";
}

// A run-time error's box waiting for its key: a time-out there keeps the
// error's exit code instead of ending as an orderly end would.
TEST_F(ClockTest, TimeOutInARunTimeErrorsBoxKeepsItsCode) {
  for (int code : {0, 101}) {
    SetUp();
    Start(60, 0);
    if (code != 0) WatchSetTimeOutExitCode(code);
    EXPECT_EQ(RunUntilHalt([] { ConsoleReadKey(); }), code);
  }
}

// Short limits warn half-way; the sooner of the two ends wins.
TEST_F(ClockTest, ShortIdleLimitWarnsHalfWayAndTheSoonerEndWins) {
  Start(30, 0);
  EXPECT_EQ(RunUntilHalt([] { ConsoleReadKey(); }), 0);
  EXPECT_EQ(gSleeps, (std::vector<int>{15000, 15000}));
  EXPECT_EQ(Count(gLine.sent, "the session ends in 15 seconds"), 1);

  SetUp();
  Start(600, 2);
  const uint64_t t0 = ClockMs();
  EXPECT_EQ(RunUntilHalt([] { ConsoleReadKey(); }), 0);
  EXPECT_EQ(ClockMs() - t0, 2 * kMinute);
  EXPECT_EQ(gTimeOuts, (std::vector<WatchTimeOut>{WatchTimeOut::kTimeUsed}));
}

// Without limits the wait sleeps until input, as it always has, and the status
// row is left alone.
TEST_F(ClockTest, NoLimitsSleepUntilInput) {
  for (bool started : {false, true}) {
    SetUp();
    if (started) Start(0, 0);
    EXPECT_THROW(ConsoleReadKey(), KeysExhausted);
    EXPECT_EQ(gSleeps, (std::vector<int>{kIdleForever}));
    EXPECT_EQ(ScreenRowText(25), std::string(80, ' '));
  }
}

// The status row on the test clock: minutes rounded up, seconds in the last
// minute, "off" without a limit, "Local session" without a caller; the line's
// binding gives way first when the row is full, then the name.
TEST_F(ClockTest, StatusRowText) {
  struct {
    const char* name;
    bool local;
    uint32_t idle, minutes;
    uint64_t afterMs;
    std::string first, last, line;
    std::string row;
  } const cases[] = {
      {"caller at the start", false, 300, 45, 0, "JOHN", "SMITH", "COM1 fd:5,telnet",
       " JOHN SMITH  Sec 20  COM1 fd:5,telnet  CP437  Time 45 min  Idle 5 min"},
      {"a second later", false, 300, 45, 1000, "JOHN", "SMITH", "COM1 fd:5,telnet",
       " JOHN SMITH  Sec 20  COM1 fd:5,telnet  CP437  Time 45 min  Idle 5 min"},
      {"the last minutes", false, 300, 2, 61500, "JOHN", "SMITH", "COM1 fd:5,telnet",
       " JOHN SMITH  Sec 20  COM1 fd:5,telnet  CP437  Time 59 sec  Idle 4 min"},
      {"no limits", false, 0, 0, 0, "JOHN", "SMITH", "COM2 /dev/ttyS1",
       " JOHN SMITH  Sec 20  COM2 /dev/ttyS1  CP437  Time off  Idle off"},
      {"local logon", true, 0, 0, 0, "JOHN", "SMITH", "",
       " JOHN SMITH  Sec 20  Local session"},
      {"long binding", false, 300, 45, 0, "JOHN", "SMITH", "COM1 tcp:a-very-long-host-name.example.org:2323,telnet",
       " JOHN SMITH  Sec 20  COM1 tcp:a-very-long-host-n  CP437  Time 45 min  Idle 5 min"},
      {"long name and binding", false, 300, 45, 0, std::string(31, 'F'), std::string(31, 'L'),
       "COM1 tcp:host:2323", " " + std::string(31, 'F') + " L  Sec 20  COM1  CP437  Time 45 min  Idle 5 min"},
      // A drop file's name with terminal commands shows them as glyphs in their
      // cells: nothing acts, nothing rings, the row keeps its columns.
      {"a name holding commands", false, 300, 45, 0, "J\x1b]0;x\x07", "S\b\r\n", "COM1 fd:5",
       " J\x1b]0;x\x07 S\b\r\n  Sec 20  COM1 fd:5  CP437  Time 45 min  Idle 5 min"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SessionState().localMode = c.local;
    SessionState().callerFirstName = c.first;
    SessionState().callerLastName = c.last;
    WatchClockSettings s;
    s.idleSeconds = c.idle;
    s.minutesLeft = c.minutes;
    s.statusRow = true;
    s.line = c.line;
    s.charset = "CP437";
    WatchStartClock(s);
    ClockAdvance(c.afterMs);
    std::string want = c.row;
    want.resize(80, ' ');
    EXPECT_EQ(WatchStatusRowText(), want);
    if (c.afterMs == 0) {
      EXPECT_EQ(ScreenRowText(25), want) << "drawn at the start";
      EXPECT_EQ(Screen().bells, 0);
      EXPECT_EQ(Screen().cells[24][0].attr, 0x70);
    }
  }
}

// The status row follows the count-downs while the caller waits (the wait
// wakes for each new figure), and the caller receives the same bytes as
// without it: the row is the sysop's alone.
TEST_F(ClockTest, StatusRowFollowsTheWaitAndNeverReachesTheCaller) {
  std::string sent[2];
  std::vector<int> sleeps[2];
  for (bool row : {false, true}) {
    SetUp();
    DrawForm();
    Start(300, 10, row);
    const uint64_t t0 = ClockMs();
    LineQueueAt("a", t0 + 100 * kSecond);
    LineQueueAt("b", t0 + 290 * kSecond);
    EXPECT_EQ(ConsoleReadKey(), 'a');
    ClockAdvance(3500);
    const std::string after = ScreenRowText(25);
    if (row) {
      EXPECT_EQ(after.substr(after.find("Time"), 24), "Time 9 min  Idle 5 min  ") << "as of the key";
    }
    EXPECT_EQ(ConsoleReadKey(), 'b');
    EXPECT_EQ(RunUntilHalt([] { ConsoleReadKey(); }), 0);
    EXPECT_EQ(gTimeOuts, (std::vector<WatchTimeOut>{WatchTimeOut::kIdle}));
    if (row) {
      EXPECT_NE(ScreenRowText(25).find("Time 11 sec  Idle 1 sec"), std::string::npos) << ScreenRowText(25);
    }
    sent[row] = gLine.sent;
    sleeps[row] = gSleeps;
    EXPECT_EQ(ScreenRowText(25) == std::string(80, ' '), !row);
  }
  EXPECT_EQ(sent[true], sent[false]);
  EXPECT_EQ(sleeps[false], (std::vector<int>{240000, 196500, 10000, 230000, 10000, 50000}))
      << "without the row: only warnings and ends wake the wait";
  EXPECT_GT(sleeps[true].size(), 60u) << "with it: each minute, and each second of the last";
}

}  // namespace
