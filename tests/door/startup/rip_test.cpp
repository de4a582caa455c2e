// The RIP query against a fake FOSSIL line: answers of every length, silence,
// a late answer, a dropped carrier, and a local session that sends nothing;
// the character set probe sent with it: terminals that show UTF-8, code page
// 437 or nothing, the cursor report ending the wait, and the settings that
// fix the choice and leave the query as it was.
#include <gtest/gtest.h>

#include "startup_fixture.h"
#include "door/dropfile/session_testing.h"
#include "platform/line/channel.h"
#include "platform/local/screen_testing.h"
#include "serial/port_testing.h"

using namespace tamlex::platform::line;

namespace {

int gSlices = 0;
void CountSlice(Registers&) { ++gSlices; }

class RipTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    OpenLine();
  }
  // A remote session on COM1 through the fake FOSSIL, the port open.
  virtual void OpenLine() {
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
    gFake.functions.clear();
  }
  // Before each case of a table: every module back to its start, then the
  // line open again as SetUp left it.
  void NextCase() {
    ResetModules();
    OpenLine();
  }
  // One case of the query from a clean start: the answer given, what DetectRip
  // decides, how long it waits, what of the answer it leaves and how many time
  // slices it gives away.
  void ExpectQuery(const std::string& answer, uint64_t delayMs, bool rip, uint64_t elapsedMs, size_t left,
                   int slices) {
    NextCase();
    Answer(answer, delayMs);
    const uint64_t start = ClockMs();
    EXPECT_EQ(DetectRip(), rip);
    EXPECT_EQ(ClockMs() - start, elapsedMs);
    EXPECT_EQ(gFake.Left(), left);
    EXPECT_EQ(gSlices, slices);
  }
  // What the query left of the answer is still the caller's next key.
  static void ExpectLeftOver(const std::string& answer, size_t left) {
    if (left > 0 && gFake.Ready()) {
      EXPECT_EQ(ConsoleReadKey(), static_cast<uint8_t>(answer[answer.size() - left]));
    }
  }
  // A new answer from the terminal, readable from delayMs on.
  static void Answer(const std::string& answer, uint64_t delayMs) {
    gSlices = 0;
    gFake.sent.clear();
    gFake.incoming = answer;
    gFake.taken = 0;
    gFake.availableAt = ClockMs() + delayMs;
  }
};

// With the character set fixed by a setting the query is the RIP query alone.
class RipQueryTest : public RipTest {
 protected:
  void OpenLine() override {
    RipTest::OpenLine();
    EnvOverride("TAMLEX_CHARSET", "cp437");
  }
};

const std::string kQuery = "\x1b[0;30m\r\n\x1b[!\r\n";
// The probe, black on black at the start of a line, between the RIP query and
// the cursor query, then erased.
const std::string kProbedQuery = "\x1b[0;30m\r\n\xc3\xa4\x1b[!\x1b[6n\r\x1b[K\r\n";
constexpr uint64_t kWindowMs = 222 + 667 * 2;

}  // namespace

TEST_F(RipQueryTest, AnswersDecideAndTimeIsBounded) {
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
    ExpectQuery(c.answer, c.delayMs, c.rip, c.elapsedMs, c.left, c.slices);
    EXPECT_EQ(gFake.sent, kQuery);
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(Row(2), "Checking for RIP");
    EXPECT_EQ(Row(3), c.rip ? "Rip Detected" : "");
    EXPECT_EQ(ScreenMutable().cursorRow, c.rip ? 5 : 4);
    ExpectLeftOver(c.answer, c.left);
  }
}

TEST_F(RipTest, CarrierLostDuringTheQueryEndsTheProgram) {
  gFake.carrierUntil = ClockMs() + 300;
  EXPECT_EQ(RunUntilHalt([] { DetectRip(); }), 0);
  EXPECT_EQ(Row(4), "Carrier Dropped, returning to BBS.");
}

TEST_F(RipTest, LocalSessionSendsNothing) {
  SessionState().localMode = true;
  gFake.incoming = "RIPSCRIP015410";
  const uint64_t start = ClockMs();
  EXPECT_FALSE(DetectRip());
  EXPECT_EQ(ClockMs(), start);
  EXPECT_TRUE(gFake.functions.empty());
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(ScreenMutable().cursorRow, 1);
}

// The probe decides by how far the cursor went for one character; the cursor
// report ends the wait, and whatever came before it is the RIP answer or lost.
TEST_F(RipTest, ProbeChoosesTheCharacterSetByTheCursorReport) {
  struct {
    const char* name;
    std::string answer;
    uint64_t delayMs;
    bool rip;
    uint8_t charset, chosenBy;
    uint64_t elapsedMs;
    size_t left;
    int slices;
  } const kCases[] = {
      {"UTF-8 terminal", "\x1b[5;2R", 0, false, kCharsetUtf8, kCharsetAnswered, 6 * 2, 0, 0},
      {"CP437 terminal", "\x1b[24;3R", 0, false, kCharsetCp437, kCharsetAnswered, 7 * 2, 0, 0},
      {"behind a BBS that makes the door's bytes UTF-8", "\x1b[5;3R", 0, false, kCharsetCp437, kCharsetAnswered,
       6 * 2, 0, 0},
      {"a cursor that did not move", "\x1b[5;1R", 0, false, kCharsetCp437, kCharsetAnswered, 6 * 2, 0, 0},
      {"RIP terminal answers both", "RIPSCRIP015400\x1b[5;3R", 0, true, kCharsetCp437, kCharsetAnswered, 20 * 2, 0,
       0},
      {"RIP answer with its terminator", "RIPSCRIP015400\r\x1b[5;2R", 0, true, kCharsetUtf8, kCharsetAnswered,
       21 * 2, 0, 0},
      {"typed keys before the report are lost", "hello\x1b[5;2Rx", 0, false, kCharsetUtf8, kCharsetAnswered,
       11 * 2, 1, 0},
      {"late report", "\x1b[5;2R", 500, false, kCharsetUtf8, kCharsetAnswered, 256 * 2, 0, 5},
      {"silent terminal", "", 0, false, kCharsetCp437, kCharsetNoAnswer, kWindowMs, 0, 15},
      {"RIP answer but no report", "RIPSCRIP015400", 0, true, kCharsetCp437, kCharsetNoAnswer, kWindowMs, 0, 15},
      {"half a report", "\x1b[5;", 0, false, kCharsetCp437, kCharsetNoAnswer, kWindowMs, 0, 15},
      {"a report without its row", "\x1b[;2R", 0, false, kCharsetCp437, kCharsetNoAnswer, kWindowMs, 0, 15},
      {"report after the window", "\x1b[5;2R", 2000, false, kCharsetCp437, kCharsetNoAnswer, kWindowMs, 6, 15},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectQuery(c.answer, c.delayMs, c.rip, c.elapsedMs, c.left, c.slices);
    EXPECT_EQ(gFake.sent, kProbedQuery);
    EXPECT_EQ(SessionState().charset, c.charset);
    EXPECT_EQ(SessionState().charsetChosenBy, c.chosenBy);
    EXPECT_EQ(ChannelRunCharset(), c.charset == kCharsetUtf8 ? LineCharset::kUtf8 : LineCharset::kCp437);
    EXPECT_EQ(Row(2), "Checking for RIP");
    EXPECT_EQ(Row(3), c.rip ? "Rip Detected" : "");
    ExpectLeftOver(c.answer, c.left);
  }
}

// TAMLEX_CHARSET and the line's own value fix the choice and send no probe;
// the line's value comes first. A setting that names no character set is
// reported and the terminal is asked.
TEST_F(RipTest, SettingsFixTheChoiceWithoutAProbe) {
  struct {
    const char* name;
    const char* setting;
    const char* line;
    bool probed;
    uint8_t charset, chosenBy;
    const char* error;  // on the first row, "" for none anywhere
  } const kCases[] = {
      {"TAMLEX_CHARSET=utf8", "utf8", "fd:9", false, kCharsetUtf8, kCharsetBySetting, ""},
      {"TAMLEX_CHARSET=UTF-8", "UTF-8", "fd:9,telnet", false, kCharsetUtf8, kCharsetBySetting, ""},
      {"TAMLEX_CHARSET=CP437", "CP437", "fd:9", false, kCharsetCp437, kCharsetBySetting, ""},
      {"the line's ,utf8", "", "stdio,utf8", false, kCharsetUtf8, kCharsetByLine, ""},
      {"the line's ,cp437 before TAMLEX_CHARSET", "utf8", "stdio,cp437", false, kCharsetCp437, kCharsetByLine, ""},
      {"a setting that names none", "latin1", "fd:9", true, kCharsetCp437, kCharsetNoAnswer,
       "ERROR: TAMLEX_CHARSET=latin1 is not utf8 or cp437, so the terminal is asked"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    NextCase();
    EnvOverride("TAMLEX_CHARSET", c.setting);
    EnvOverride("TAMLEX_COM1", c.line);
    Answer("", 0);
    const uint64_t start = ClockMs();
    EXPECT_FALSE(DetectRip());
    EXPECT_EQ(gFake.sent, c.probed ? kProbedQuery : kQuery);
    EXPECT_EQ(ClockMs() - start, kWindowMs + (c.probed ? 2000 : 0));
    EXPECT_EQ(SessionState().charset, c.charset);
    EXPECT_EQ(SessionState().charsetChosenBy, c.chosenBy);
    EXPECT_EQ(Row(1), c.error);
    for (int row = 2; row <= 24; ++row) EXPECT_EQ(Row(row).find("ERROR"), std::string::npos) << row;
  }
}

// The caller is known to be on RIP: the probe goes alone, at the line's start.
TEST_F(RipTest, ProbeAloneForARipCaller) {
  Answer("\x1b[3;2R", 0);
  DetectCharset();
  EXPECT_EQ(gFake.sent, "\r\xc3\xa4\x1b[6n\r\x1b[K");
  EXPECT_EQ(SessionState().charset, kCharsetUtf8);
  EXPECT_STREQ(CallerCharsetName(), "UTF-8");
  EXPECT_EQ(CallerCharsetReport(), "Tamlex: the caller's character set was UTF-8 (the terminal answered the probe)");
  EnvOverride("TAMLEX_CHARSET", "cp437");
  Answer("\x1b[3;2R", 0);
  DetectCharset();
  EXPECT_EQ(gFake.sent, "");
  EXPECT_EQ(CallerCharsetReport(), "Tamlex: the caller's character set was CP437 (set by TAMLEX_CHARSET)");
}

TEST(CursorReport, FoundOnlyWholeAtTheEnd) {
  struct {
    const char* text;
    bool found;
    size_t start;
    int column;
  } const kCases[] = {
      {"\x1b[12;34R", true, 0, 34},
      {"RIP\x1b[1;2R", true, 3, 2},
      {"\x1b[1;2Rx", false, 0, 0},
      {"\x1b[;2R", false, 0, 0},
      {"\x1b[1;R", false, 0, 0},
      {"\x1b[0;2R", false, 0, 0},
      {"[1;2R", false, 0, 0},
      {"\x1b[12345;2R", false, 0, 0},
      {"R", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    size_t start = 0;
    int column = 0;
    EXPECT_EQ(CursorReportAtEnd(c.text, start, column), c.found);
    if (c.found) {
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(column, c.column);
    }
  }
}
