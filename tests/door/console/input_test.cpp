// Console input: merging the caller's line with the local keyboard, the local
// key map, swallowed keys, printable filtering and the line reader with stacking.
#include <string>
#include <vector>

#include "console_fixture.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/local/keyboard.h"
#include "door/console/console_testing.h"
#include "platform/local/screen_testing.h"

using namespace tamlex::platform::dos;

namespace {

// A key from the line and one from the keyboard in the same pass: the local key
// is delivered and the line's character is gone for good.
TEST_F(ConsoleTest, LocalKeyWinsThePassAndTheLineKeyIsDropped) {
  LineQueue("r");
  KeyboardScript("lx");
  uint8_t source = kKeyFromRemote;
  EXPECT_EQ(ConsoleReadKeyFrom(source), 'l');
  EXPECT_EQ(source, kKeyFromLocal);
  EXPECT_TRUE(gLine.incoming.empty());
  EXPECT_EQ(ConsoleReadKeyFrom(source), 'x');
  EXPECT_EQ(source, kKeyFromLocal);
}

TEST_F(ConsoleTest, LineKeyIsDeliveredAsRemote) {
  LineQueue("r");
  uint8_t source = kKeyFromLocal;
  EXPECT_TRUE(ConsoleKeyWaiting());
  EXPECT_EQ(ConsoleReadKeyFrom(source), 'r');
  EXPECT_EQ(source, kKeyFromRemote);
  EXPECT_FALSE(ConsoleKeyWaiting());
}

// A local session never looks at the line, not even for the carrier.
TEST_F(ConsoleTest, LocalSessionIgnoresTheLine) {
  Local();
  gLine.carrier = false;
  LineQueue("r");
  KeyboardScript("k");
  uint8_t source = kKeyFromRemote;
  EXPECT_EQ(ConsoleReadKeyFrom(source), 'k');
  EXPECT_EQ(source, kKeyFromLocal);
  EXPECT_FALSE(ConsoleKeyWaiting());
  EXPECT_EQ(gLine.statusCalls, 0);
}

TEST(LocalKeyMapTest, ExtendedKeysBecomeControlCodes) {
  struct {
    uint8_t scan, code;
  } const cases[] = {
      {kScanF1, 10},  {kScanF5, 6},     {kScanUp, 5},   {kScanDown, 3},  {kScanLeft, 2},
      {kScanRight, 4}, {kScanF10, 0},   {kScanHome, 0}, {kScanPgDn, 0},  {kScanDel, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalKeyMap(c.scan), c.code) << int(c.scan);
}

// Ignored extended keys deliver nothing; mapped ones arrive as their code; Ctrl-A
// and Ctrl-N are swallowed from either side.
TEST_F(ConsoleTest, ReadKeySkipsIgnoredAndSwallowedKeys) {
  LineQueue("\x01\x0e");
  KeyboardScript(KeyExtended(kScanF10) + KeyExtended(kScanHome) + std::string("\x0e\x01", 2) +
                 KeyExtended(kScanDown) + "q");
  std::vector<uint8_t> got;
  got.push_back(ConsoleReadKey());
  got.push_back(ConsoleReadKey());
  EXPECT_EQ(got, (std::vector<uint8_t>{3, 'q'}));
  EXPECT_TRUE(gLine.incoming.empty());
}

// An ignored local extended key does not cost a character the caller sent in
// that pass (F10, the editing keys and the unmapped function keys).
TEST_F(ConsoleTest, IgnoredLocalKeyKeepsTheLineKey) {
  constexpr uint8_t kScanF2 = 60, kScanF12 = 134;
  for (uint8_t scan : {kScanF10, kScanHome, kScanEnd, kScanPgUp, kScanPgDn, kScanIns, kScanDel, kScanF2,
                       kScanF12}) {
    SCOPED_TRACE(int(scan));
    SetUp();
    LineQueue("r");
    KeyboardScript(KeyExtended(scan));
    uint8_t source = kKeyFromLocal;
    EXPECT_EQ(ConsoleReadKeyFrom(source), 'r');
    EXPECT_EQ(source, kKeyFromRemote);
    EXPECT_EQ(KeyboardScriptLeft(), 0u);
  }
}

// The caller's cursor sequences become the local arrow codes, with the caller
// as the source, whichever read the bytes come in and as long as each byte
// follows within the window; a later byte makes a lone ESC an Escape of its
// own, and drops a sequence cut short.
TEST_F(ConsoleTest, CallerCursorSequencesDecodeWithinTheWindow) {
  struct {
    char letter;
    uint8_t code;
  } const arrows[] = {{'A', kKeyUp}, {'B', kKeyDown}, {'C', kKeyRight}, {'D', kKeyLeft}};
  for (const auto& a : arrows) {
    for (char intro : {'[', 'O'}) {
      const std::string seq = {'\x1b', intro, a.letter};
      for (size_t split = 1; split < seq.size(); ++split) {
        for (unsigned gap : {0u, kEscapeWindowMs - 1, kEscapeWindowMs + 1}) {
          SCOPED_TRACE(std::string(1, intro) + a.letter + " split at " + std::to_string(split) + " after " +
                       std::to_string(gap) + " ms");
          SetUp();
          IdleSetHook(IdleUntilCallerTypes);
          LineQueueAt(seq.substr(0, split), ClockMs());
          LineQueueAt(seq.substr(split) + "z", ClockMs() + gap);
          std::vector<uint8_t> keys;
          uint8_t source = kKeyFromLocal;
          do {
            keys.push_back(ConsoleReadKeyFrom(source));
            EXPECT_EQ(source, kKeyFromRemote);
          } while (keys.back() != 'z');
          std::vector<uint8_t> want;
          if (gap < kEscapeWindowMs) {
            want = {a.code, 'z'};
          } else if (split == 1) {
            want = {kKeyEscape, static_cast<uint8_t>(intro), static_cast<uint8_t>(a.letter), 'z'};
          } else {
            want = {static_cast<uint8_t>(a.letter), 'z'};  // the cut sequence is dropped
          }
          EXPECT_EQ(keys, want);
        }
      }
    }
  }
}

// A lone ESC waits out the window on the clock and is then Escape; ESC "[" or
// ESC "O" with nothing after them is a sequence cut short, dropped once the
// window is over, and the next key comes as typed.
TEST_F(ConsoleTest, UnfinishedSequencesEndWithTheWindow) {
  struct Case {
    std::string typed;
    std::vector<uint8_t> keys;
  } const cases[] = {
      {"\x1b", {kKeyEscape, 'z'}},
      {"\x1b[", {'z'}},
      {"\x1bO", {'z'}},
      {"\x1b[1;5", {'z'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.substr(1));
    SetUp();
    IdleSetHook(IdleUntilCallerTypes);
    const uint64_t start = ClockMs();
    LineQueueAt(c.typed, start);
    LineQueueAt("z", start + 200);
    std::vector<uint8_t> keys;
    keys.push_back(ConsoleReadKey());
    if (keys.back() == kKeyEscape) {
      EXPECT_EQ(ClockMs() - start, kEscapeWindowMs);
    }
    EXPECT_FALSE(Console().lastKeyWasSequence);
    if (keys.back() != 'z') keys.push_back(ConsoleReadKey());
    EXPECT_EQ(keys, c.keys);
  }
}

// A local key read in the same pass as the caller's bytes wins and the line's
// key is lost, as for a plain byte; a caller's key decoded in an earlier pass
// is kept for the next read.
TEST_F(ConsoleTest, LocalKeyAndTheCallersDecodedKeys) {
  LineQueue("\x1b[A");
  KeyboardScript("l");
  EXPECT_EQ(ConsoleReadKey(), 'l');
  EXPECT_TRUE(gLine.incoming.empty());
  LineQueue("\x1bxy");
  uint8_t source = kKeyFromLocal;
  EXPECT_EQ(ConsoleReadKeyFrom(source), kKeyEscape);  // "x" is decoded with it
  KeyboardScript("k");
  EXPECT_EQ(ConsoleReadKeyFrom(source), 'k');
  EXPECT_EQ(source, kKeyFromLocal);
  EXPECT_EQ(ConsoleReadKeyFrom(source), 'x');
  EXPECT_EQ(source, kKeyFromRemote);
  EXPECT_EQ(ConsoleReadKeyFrom(source), 'y');
}

TEST_F(ConsoleTest, ReadPrintableReplacesControlAndHighCodes) {
  const std::string keys = std::string("\x08\x09\x0d !~\xc8\x02\x1f\x0a\x1b", 11);
  const std::string want = std::string("\x08.\x0d !~.....", 11);
  LineQueue(keys);
  std::string got;
  for (size_t i = 0; i < keys.size(); ++i) got.push_back(static_cast<char>(ConsoleReadPrintable()));
  EXPECT_EQ(got, want);
}

struct LineCase {
  const char* name;
  std::string stacked;               // stackedInput before the first call
  std::string keys;                  // typed by the caller
  std::vector<std::string> results;  // one ConsoleReadLine per entry
  std::string stackedAfter;
  std::string echo;                  // everything the caller received
};

const LineCase kLineCases[] = {
    {"plain line", "", "abc\r", {"abc"}, "", "abc\r\n"},
    {"backspace removes and rubs out", "", "ab\b\bc\r", {"c"}, "", "ab\b \b\b \bc\r\n"},
    {"backspace on an empty line echoes nothing", "", "\bx\r", {"x"}, "", "x\r\n"},
    {"the caller's DEL rubs out like backspace", "", "ab\x7f" "c\r", {"ac"}, "", "ab\b \bc\r\n"},
    {"tab becomes a dot, as the other control keys", "", "a\tb\r", {"a.b"}, "", "a.b\r\n"},
    {"escape becomes a dot", "", "a\x1b" "b\r", {"a.b"}, "", "a.b\r\n"},
    {"empty line", "", "\r", {""}, "", "\r\n"},
    {"stacked commands", "", "smith;jones\r", {"smith", "jones"}, "", "smith;jones\r\njones\r\n"},
    {"leading semicolon", "", ";x\r", {"", "x"}, "", ";x\r\nx\r\n"},
    {"empty piece reads a fresh line", "", "a;;b\rc\r", {"a", "c", "b"}, "", "a;;b\r\nc\r\nb\r\n"},
    {"fresh line with a semicolon replaces the rest", "", "a;;b\rd;e\r", {"a", "d", "e"}, "",
     "a;;b\r\nd;e\r\ne\r\n"},
    {"stacked input is served without waiting", "jones", "", {"jones"}, "", "jones\r\n"},
    {"255 characters at most, all echoed", "", std::string(256, 'x') + "\r", {std::string(255, 'x')}, "",
     std::string(256, 'x') + "\r\n"},
};

TEST_F(ConsoleTest, ReadLineEchoesEditsAndStacks) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ConsoleMutable().stackedInput = c.stacked;
    LineQueue(c.keys);
    for (const std::string& want : c.results) EXPECT_EQ(ConsoleReadLine(), want);
    EXPECT_EQ(ConsoleMutable().stackedInput, c.stackedAfter);
    EXPECT_EQ(gLine.sent, c.echo);
    EXPECT_TRUE(gLine.incoming.empty());
  }
}

// The local echo of the line reader rubs out on the local screen too.
TEST_F(ConsoleTest, ReadLineEchoesLocally) {
  Local();
  KeyboardScript("abc\bd\r");
  EXPECT_EQ(ConsoleReadLine(), "abd");
  EXPECT_EQ(ScreenRowText(1).substr(0, 4), "abd ");
  EXPECT_EQ(ScreenMutable().cursorRow, 2);
}

TEST_F(ConsoleTest, CarrierLossWhileWaitingEndsTheProgram) {
  gLine.carrier = false;
  LineQueue("a");
  EXPECT_EQ(RunUntilHalt([] { ConsoleReadKey(); }), 0);
  EXPECT_EQ(ScreenRowText(2).substr(0, 34), "Carrier Dropped, returning to BBS.");
  EXPECT_EQ(gLine.sent, "");
}

// The BBS hanging up (SIGHUP or SIGTERM) counts as a lost carrier, in local
// sessions as well.
TEST_F(ConsoleTest, HangupEndsTheWaitInEitherSession) {
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "local" : "remote");
    SetUp();
    if (local) Local();
    KeyboardScript("k");
    ProgramRequestHangup();
    EXPECT_EQ(RunUntilHalt([] { ConsoleReadKey(); }), 0);
    EXPECT_EQ(ScreenRowText(2).substr(0, 34), "Carrier Dropped, returning to BBS.");
  }
}

int gSlices = 0;
// A time slice that counts and lets a key arrive on its third call.
void CountingSlice() {
  if (++gSlices == 3) KeyboardScriptAppend("z");
}

// Empty passes hand time back through the installed routine (every hundredth
// pass), and by default through the idle wait, which here reports the script
// as exhausted instead of sleeping.
TEST_F(ConsoleTest, WaitGivesTimeBack) {
  gSlices = 0;
  ConsoleSetTimeSlice(CountingSlice);
  EXPECT_EQ(ConsoleReadKey(), 'z');
  EXPECT_EQ(gSlices, 3);
  // Two status calls per pass (carrier, then data waiting).
  EXPECT_GE(gLine.statusCalls, 2 * 300 - 2);
  EXPECT_LE(gLine.statusCalls, 2 * 300 + 2);

  ConsoleSetTimeSlice(nullptr);
  EXPECT_THROW(ConsoleReadKey(), KeysExhausted);
}

}  // namespace
