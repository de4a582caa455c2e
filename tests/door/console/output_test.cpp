// Console output: the exact colour sequences the caller receives for every change
// of colour class, and the routing of text, cursor and clearing to both sides.
#include <string>

#include "console_fixture.h"
#include "door/console/console_testing.h"
#include "door/dropfile/session_testing.h"
#include "platform/local/screen_testing.h"

namespace {

enum class Call { kForeground, kBackground, kColours };

struct ColourCase {
  int oldFg, oldBg;
  Call call;
  int a, b;              // the colour(s) passed
  const char* sent;      // what follows ESC "[" ; "" when nothing is sent
};

// Rows run the foreground table by class of the new colour (1, 11, 20, 29) and of
// the old one (3, 12, 17, 30), on background 4 where a reset carries it along.
constexpr ColourCase kColourCases[] = {
    {3, 4, Call::kForeground, 1, 0, "34m"},
    {12, 4, Call::kForeground, 1, 0, "0;34;41m"},
    {17, 4, Call::kForeground, 1, 0, "0;34;41m"},
    {30, 4, Call::kForeground, 1, 0, "0;34;41m"},
    {3, 4, Call::kForeground, 11, 0, "1;36m"},
    {12, 4, Call::kForeground, 11, 0, "36m"},
    {17, 4, Call::kForeground, 11, 0, "0;1;36;41m"},
    {30, 4, Call::kForeground, 11, 0, "0;1;36;41m"},
    {3, 4, Call::kForeground, 20, 0, "5;31m"},
    {12, 4, Call::kForeground, 20, 0, "0;5;31;41m"},
    {17, 4, Call::kForeground, 20, 0, "31m"},
    {30, 4, Call::kForeground, 20, 0, "0;5;31;41m"},
    {3, 4, Call::kForeground, 29, 0, "1;5;35m"},
    {12, 4, Call::kForeground, 29, 0, "5;35m"},
    {17, 4, Call::kForeground, 29, 0, "1;35m"},
    {30, 4, Call::kForeground, 29, 0, "35m"},
    // A reset on background 0 has no background to restore.
    {12, 0, Call::kForeground, 1, 0, "0;34m"},
    {30, 0, Call::kForeground, 11, 0, "0;1;36m"},
    // Light grey on black is always the plain reset.
    {14, 0, Call::kForeground, 7, 0, "0m"},
    {2, 0, Call::kForeground, 7, 0, "0m"},
    {7, 0, Call::kForeground, 14, 0, "1;33m"},
    {14, 1, Call::kForeground, 7, 0, "0;37;44m"},
    {15, 4, Call::kForeground, 7, 0, "0;37;41m"},
    {20, 4, Call::kForeground, 7, 0, "0;37;41m"},
    {2, 4, Call::kForeground, 7, 0, "37m"},
    {7, 0, Call::kForeground, 7, 0, ""},
    {7, 0, Call::kForeground, 32, 0, ""},
    {7, 0, Call::kForeground, -1, 0, ""},
    // Background.
    {7, 1, Call::kBackground, 0, 0, "0m"},
    {14, 1, Call::kBackground, 0, 0, "40m"},
    {7, 0, Call::kBackground, 1, 0, "44m"},
    {3, 2, Call::kBackground, 6, 0, "43m"},
    {7, 1, Call::kBackground, 1, 0, ""},
    {7, 0, Call::kBackground, 8, 0, ""},
    // Both together.
    {7, 1, Call::kColours, 15, 0, "1;37;40m"},
    {14, 1, Call::kColours, 7, 0, "0m"},
    {14, 1, Call::kColours, 2, 0, "0;32m"},
    {14, 1, Call::kColours, 2, 3, "0;32;46m"},
    {3, 1, Call::kColours, 20, 0, "5;31;40m"},
    {3, 1, Call::kColours, 5, 2, "35;42m"},
    {7, 1, Call::kColours, 14, 1, "1;33m"},  // only the foreground differs
    {7, 0, Call::kColours, 7, 4, "41m"},     // only the background differs
    {7, 1, Call::kColours, 7, 1, ""},
    {7, 1, Call::kColours, 32, 0, ""},
    {7, 1, Call::kColours, 2, 8, ""},
};

TEST_F(ConsoleTest, ColourCallsSendTheTableSequences) {
  for (const ColourCase& c : kColourCases) {
    SCOPED_TRACE(testing::Message() << "from " << c.oldFg << " on " << c.oldBg << ", call "
                                    << static_cast<int>(c.call) << " (" << c.a << ", " << c.b << ")");
    ConsoleMutable().currentForeground = static_cast<uint8_t>(c.oldFg);
    ConsoleMutable().currentBackground = static_cast<uint8_t>(c.oldBg);
    ScreenSetTextColor(c.oldFg);
    ScreenSetTextBackground(c.oldBg);
    gLine.sent.clear();

    switch (c.call) {
      case Call::kForeground: ConsoleSetForeground(c.a); break;
      case Call::kBackground: ConsoleSetBackground(c.a); break;
      case Call::kColours: ConsoleSetColours(c.a, c.b); break;
    }

    std::string expected = *c.sent ? std::string("\x1b[") + c.sent : "";
    EXPECT_EQ(gLine.sent, expected);
    int fg = c.oldFg, bg = c.oldBg;
    bool valid = c.call == Call::kBackground ? (c.a >= 0 && c.a <= 7)
                 : c.call == Call::kForeground ? (c.a >= 0 && c.a <= 31)
                                              : (c.a >= 0 && c.a <= 31 && c.b >= 0 && c.b <= 7);
    if (valid) {
      if (c.call == Call::kBackground) bg = c.a;
      else fg = c.a;
      if (c.call == Call::kColours) bg = c.b;
    }
    EXPECT_EQ(ConsoleMutable().currentForeground, fg);
    EXPECT_EQ(ConsoleMutable().currentBackground, bg);
    EXPECT_EQ(ScreenMutable().attr, Attr(fg, bg));
  }
}

// A colour the tracker already holds is not sent and not set locally, in either
// kind of session; a local session sends nothing but the tracker still follows.
TEST_F(ConsoleTest, ColourTrackerSuppressesRepeatsInBothSessionKinds) {
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "local" : "remote");
    SetUp();
    if (local) Local();
    ConsoleSetColours(14, 1);
    gLine.sent.clear();
    gLine.statusCalls = 0;
    ScreenSetTextColor(3);  // changed by other means
    ConsoleSetForeground(14);
    ConsoleSetBackground(1);
    ConsoleSetColours(14, 1);
    EXPECT_EQ(gLine.sent, "");
    EXPECT_EQ(ScreenMutable().attr, Attr(3, 1));
    ConsoleSetForeground(2);
    EXPECT_EQ(ConsoleMutable().currentForeground, 2);
    EXPECT_EQ(ScreenMutable().attr, Attr(2, 1));
    EXPECT_EQ(gLine.sent, local ? "" : "\x1b[0;32;44m");
    EXPECT_EQ(gLine.statusCalls, local ? 0 : 1);
  }
}

// With the local screen off the local colour stays, the caller is still served.
TEST_F(ConsoleTest, ScreenOffKeepsLocalColour) {
  SessionState().localScreenOff = true;
  ConsoleSetColours(14, 1);
  EXPECT_EQ(ScreenMutable().attr, Attr(7, 0));
  EXPECT_EQ(gLine.sent, "\x1b[1;33;44m");
}

TEST_F(ConsoleTest, TextGoesToBothSides) {
  ConsoleWrite("ab");
  ConsoleWriteChar('c');
  ConsoleWriteLine("d");
  ConsoleWriteLine("");
  ConsoleWriteAt(5, 4, "xy");
  EXPECT_EQ(gLine.sent, "abcd\r\n\r\n\x1b[4;5fxy");
  EXPECT_EQ(ScreenRowText(1).substr(0, 5), "abcd ");
  EXPECT_EQ(ScreenRowText(4).substr(4, 2), "xy");
  EXPECT_EQ(ScreenMutable().cursorCol, 7);
  EXPECT_EQ(ScreenMutable().cursorRow, 4);
}

// A text read from a file is shown and never obeyed, byte for cell: every
// control byte and DEL reaches the caller as the substitute and the local
// screen as its glyph (CR, LF, BS and BEL too, which the local screen would
// act on), CP437 letters and lines stay as they are on both sides.
TEST_F(ConsoleTest, FileTextIsShownNeverObeyed) {
  struct Case {
    const char* name;
    std::string text;
    std::string sent;  // what the caller receives after the cursor move
  } const cases[] = {
      {"a window title and a clear screen", "\x1b]0;x\x07\x1b[2J", "?]0;x??[2J"},
      {"a name that rubs itself out and writes a line below", "Smithy\b\b\r\nFAKE", "Smithy????FAKE"},
      {"every other control byte and DEL", std::string("\x01\x09\x0c\x1f\x7f", 5), "?????"},
      {"a NUL in the text", std::string("a\0b", 3), "a?b"},
      {"CP437 letters and lines", "Z\x81rich \xc4\xb3\x9b", "Z\x81rich \xc4\xb3\x9b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ConsoleWriteFileTextAt(5, 3, c.text);
    EXPECT_EQ(gLine.sent, "\x1b[3;5f" + c.sent);
    for (size_t i = 0; i < c.text.size(); ++i) {
      EXPECT_EQ(ScreenMutable().cells[2][4 + i].ch, static_cast<uint8_t>(c.text[i])) << i;
    }
    EXPECT_EQ(ScreenMutable().cursorCol, 5 + static_cast<int>(c.text.size()));
    EXPECT_EQ(ScreenMutable().cursorRow, 3);
    EXPECT_EQ(ScreenMutable().bells, 0);
    EXPECT_EQ(ScreenRowText(4), std::string(80, ' '));
  }
  // Per side: the caller's part sends the substitutes, the local part draws
  // glyphs, also with the local screen switched off.
  SetUp();
  SessionState().localScreenOff = true;
  ConsoleWriteFileTextAtRemote(2, 2, "a\rb");
  ConsoleWriteFileTextAtLocal(2, 5, "c\nd");
  EXPECT_EQ(gLine.sent, "\x1b[2;2fa?b");
  EXPECT_EQ(ScreenRowText(5).substr(1, 3), "c\nd");
}

TEST_F(ConsoleTest, LocalSessionSendsNothing) {
  Local();
  ConsoleWriteLine("hello");
  ConsoleGotoXY(3, 3);
  ConsoleClearScreen();
  ConsoleWriteAtRemote(2, 2, "abc");
  EXPECT_EQ(gLine.sent, "");
  EXPECT_EQ(gLine.statusCalls, 0);
}

TEST_F(ConsoleTest, GotoOutsideTheWindowOnlyReachesTheCaller) {
  ConsoleGotoXY(26, 12);
  EXPECT_EQ(ScreenMutable().cursorCol, 26);
  EXPECT_EQ(ScreenMutable().cursorRow, 12);
  ConsoleGotoXY(1, 25);
  EXPECT_EQ(gLine.sent, "\x1b[12;26f\x1b[25;1f");
  EXPECT_EQ(ScreenMutable().cursorCol, 26);
  EXPECT_EQ(ScreenMutable().cursorRow, 12);
}

TEST_F(ConsoleTest, WriteAtRemoteMovesTheLocalCursorWithoutDrawing) {
  ConsoleWriteAtRemote(10, 3, "abc");
  EXPECT_EQ(gLine.sent, "\x1b[3;10fabc");
  EXPECT_EQ(ScreenRowText(3).substr(9, 3), "   ");
  EXPECT_EQ(ScreenMutable().cursorCol, 13);
  EXPECT_EQ(ScreenMutable().cursorRow, 3);
}

TEST_F(ConsoleTest, WriteAtLocalDrawsEvenWithTheScreenOff) {
  SessionState().localScreenOff = true;
  ConsoleWriteAtLocal(3, 2, "hi");
  EXPECT_EQ(gLine.sent, "");
  EXPECT_EQ(ScreenRowText(2).substr(2, 2), "hi");
}

TEST_F(ConsoleTest, ClearScreenSendsTheClearAndBlanksTheWindow) {
  ScreenWrite("junk");
  ConsoleClearScreen();
  EXPECT_EQ(gLine.sent, "\x1b[2J");
  EXPECT_EQ(ScreenRowText(1), std::string(80, ' '));
  EXPECT_EQ(ScreenMutable().cursorCol, 1);
  EXPECT_EQ(ScreenMutable().cursorRow, 1);
}

// The screen-off notice is drawn by the clear and scrolls away under the lines
// written after it, which draw nothing themselves.
TEST_F(ConsoleTest, ScreenOffNoticeScrollsAway) {
  SessionState().localScreenOff = true;
  ConsoleClearScreen();
  std::string title = kScreenOffTitle;
  int col = (80 - static_cast<int>(title.size())) / 2;
  EXPECT_EQ(ScreenRowText(10).substr(col - 1, title.size()), title);
  EXPECT_EQ(ScreenRowText(12).substr(25, 29), "Local screen mode turned off.");
  EXPECT_EQ(ScreenMutable().cells[0][0].attr, Attr(7, 1));
  EXPECT_EQ(ScreenMutable().cursorCol, 1);
  EXPECT_EQ(ScreenMutable().cursorRow, 1);

  ConsoleWrite("abc");
  EXPECT_EQ(ScreenMutable().cursorCol, 4);
  EXPECT_EQ(ScreenRowText(1), std::string(80, ' '));
  // 23 lines reach the bottom row, 9 more scroll the title up to row 1.
  for (int i = 0; i < 32; ++i) ConsoleWriteLine("line");
  EXPECT_EQ(ScreenRowText(1).substr(col - 1, title.size()), title);
  ConsoleWriteLine("line");
  EXPECT_EQ(ScreenRowText(1), std::string(80, ' '));
  EXPECT_EQ(ScreenRowText(2).substr(25, 29), "Local screen mode turned off.");
  ConsoleWriteLine("line");
  ConsoleWriteLine("line");
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(ScreenRowText(row), std::string(80, ' ')) << row;
  EXPECT_EQ(gLine.sent.substr(0, 7), "\x1b[2Jabc");
}

// While a display runs, local text passes through the ANSI interpreter; the
// caller gets the bytes unchanged and the tracker is not touched.
TEST_F(ConsoleTest, AnsiOnLocalInterpretsLocalText) {
  ConsoleMutable().ansiOnLocal = true;
  ConsoleWrite("\x1b[1;33mX");
  ConsoleWriteLine("\x1b[3CY");
  EXPECT_EQ(gLine.sent, "\x1b[1;33mX\x1b[3CY\r\n");
  EXPECT_EQ(ScreenRowText(1).substr(0, 6), "X   Y ");
  EXPECT_EQ(ScreenMutable().cells[0][0].attr, Attr(14, 0));
  EXPECT_EQ(ScreenMutable().cursorRow, 2);
  EXPECT_EQ(ConsoleMutable().currentForeground, 7);
}

// A string is not sent without carrier: the program ends at once; a single
// character is left to the port driver.
TEST_F(ConsoleTest, LostCarrierEndsTheProgramBeforeAString) {
  gLine.carrier = false;
  ConsoleWriteChar('a');
  EXPECT_EQ(gLine.sent, "a");
  EXPECT_EQ(RunUntilHalt([] { ConsoleWrite("bc"); }), 0);
  EXPECT_EQ(gLine.sent, "a");
  EXPECT_EQ(ScreenRowText(2).substr(0, 34), "Carrier Dropped, returning to BBS.");
}

}  // namespace
