// The screen model: golden rows after writing, window bounds and attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/local/screen.h"
#include "support/test_support.h"
#include "platform/local/screen_testing.h"

using namespace tamlex::platform::local;

namespace {

// Drives the in-memory text screen through its write, cursor, window and colour calls, then checks
// the cells and cursor they leave behind. No terminal is involved: results are read back as row
// text through ScreenRowText or straight from the model that ScreenMutable exposes. The model is
// shared global state, so the fixture sets the platform up before each test, and tests that loop
// over cases reset what would carry over. Calls take 1-based columns and rows, cursor calls count
// from the window's corner, and the cells array counts from 0.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { TestPlatformSetUp(); }
};

// Row r trimmed of trailing blanks, for readable expectations.
std::string Row(int r) {
  std::string s = ScreenRowText(r);
  // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string
  // is erased and the result is "".
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

TEST_F(ScreenTest, WritingGivesGoldenRows) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> rows;  // rows 1.. of the window 1,1-80,24
    int col, row;                   // cursor after, window-relative
  };
  // Parentheses matter here: braces would make a two-character string instead of 80 x's.
  const std::string eighty(80, 'x');
  const Case cases[] = {
      {"plain", "abc", {"abc"}, 4, 1},
      {"crlf", "ab\r\ncd", {"ab", "cd"}, 3, 2},
      {"lf keeps column", "ab\ncd", {"ab", "  cd"}, 5, 2},
      {"cr overwrites", "abc\rX", {"Xbc"}, 2, 1},
      {"bs moves left only", "abc\b\bZ", {"aZc"}, 3, 1},
      {"bs stops at left edge", "\b\bq", {"q"}, 2, 1},
      {"bel is not drawn", "a\ab", {"ab"}, 3, 1},
      {"control bytes are glyphs", std::string("\x01\x1b\t\x00z", 5), {std::string("\x01\x1b\t\x00z", 5)}, 6, 1},
      {"wrap at once at the edge", eighty, {eighty, ""}, 1, 2},
      {"wrap carries on", eighty + "yz", {eighty, "yz"}, 3, 2},
  };
  for (const Case& c : cases) {
    // Without the reset, text and cursor left by the previous case would show up in this one.
    ScreenReset();
    ScreenSetWindow(1, 1, 80, 24);
    ScreenWrite(c.text);
    // Only the rows a case lists are compared; the "" after eighty checks that the early wrap
    // draws nothing on row 2.
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(Row(static_cast<int>(i) + 1), c.rows[i]) << c.name << " row " << i + 1;
    }
    EXPECT_EQ(ScreenWhereX(), c.col) << c.name;
    EXPECT_EQ(ScreenWhereY(), c.row) << c.name;
  }
}

TEST_F(ScreenTest, BellIsCounted) {
  ScreenWrite("\a\a");
  EXPECT_EQ(ScreenMutable().bells, 2);
}

TEST_F(ScreenTest, ScrollStaysInsideWindow) {
  ScreenGotoXY(1, 25);
  ScreenWrite("status");
  ScreenSetWindow(1, 1, 80, 24);
  for (int i = 1; i <= 24; ++i) ScreenWriteLine("line " + std::to_string(i));
  // 24 lines and their line ends: the first has scrolled away, row 24 is blank.
  EXPECT_EQ(Row(1), "line 2");
  EXPECT_EQ(Row(23), "line 24");
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(Row(25), "status");
  EXPECT_EQ(ScreenWhereY(), 24);
}

TEST_F(ScreenTest, FullLastRowScrollsOnceAndWindowEdgesWrap) {
  ScreenSetWindow(11, 3, 20, 4);  // a 10 x 2 window
  // The digits fill row 3 and the letters a to j fill row 4. Filling the last column of row 4
  // scrolls at once, which drops the digits and moves the letters up, leaving KL on the fresh row.
  ScreenWrite("0123456789abcdefghijKL");
  EXPECT_EQ(ScreenRowText(3).substr(10, 10), "abcdefghij");
  EXPECT_EQ(ScreenRowText(4).substr(10, 10), "KL        ");
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(Row(5), "");
  EXPECT_EQ(ScreenRowText(3).substr(0, 10), std::string(10, ' '));
  EXPECT_EQ(ScreenRowText(3).substr(20), std::string(60, ' '));
}

TEST_F(ScreenTest, GotoOutsideWindowIsIgnored) {
  ScreenSetWindow(1, 1, 80, 24);
  ScreenGotoXY(10, 5);
  // Each pair breaks one limit by itself. Row 25 exists on the screen but lies below this window,
  // so it is refused as well.
  const int outside[][2] = {{0, 1}, {1, 0}, {81, 1}, {1, 25}, {-3, 4}};
  for (const auto& p : outside) {
    ScreenGotoXY(p[0], p[1]);
    EXPECT_EQ(ScreenWhereX(), 10) << p[0] << "," << p[1];
    EXPECT_EQ(ScreenWhereY(), 5) << p[0] << "," << p[1];
  }
  ScreenGotoXY(80, 24);
  EXPECT_EQ(ScreenMutable().cursorCol, 80);
  EXPECT_EQ(ScreenMutable().cursorRow, 24);
}

TEST_F(ScreenTest, WindowRelativeCursorAndInvalidWindow) {
  ScreenSetWindow(5, 3, 30, 10);
  EXPECT_EQ(ScreenMutable().cursorCol, 5);
  EXPECT_EQ(ScreenMutable().cursorRow, 3);
  // Relative 2,2 in a window starting at 5,3 is absolute 5 + 2 - 1 = 6 and 3 + 2 - 1 = 4.
  ScreenGotoXY(2, 2);
  EXPECT_EQ(ScreenMutable().cursorCol, 6);
  EXPECT_EQ(ScreenMutable().cursorRow, 4);
  ScreenSetWindow(30, 3, 5, 10);  // right of left: ignored
  ScreenSetWindow(1, 1, 81, 25);  // off the screen: ignored
  EXPECT_EQ(ScreenMutable().winLeft, 5);
  EXPECT_EQ(ScreenMutable().winRight, 30);
}

TEST_F(ScreenTest, ClearEolAndClearWindowUseCurrentAttribute) {
  ScreenWrite("abcdefgh");
  ScreenSetTextBackground(1);
  ScreenGotoXY(4, 1);
  ScreenClearEol();
  EXPECT_EQ(Row(1), "abc");
  EXPECT_EQ(ScreenMutable().cells[0][2].attr, 0x07);
  // Background 1 goes in the high digit and the foreground stays 7, giving 0x17. Column 3, written
  // earlier, keeps 0x07.
  EXPECT_EQ(ScreenMutable().cells[0][3].attr, 0x17);
  EXPECT_EQ(ScreenMutable().cells[0][79].attr, 0x17);
  EXPECT_EQ(ScreenWhereX(), 4);

  ScreenSetWindow(1, 1, 80, 24);
  ScreenGotoXY(1, 25);  // outside: ignored
  // Lands at 1,1, where setting the window put the cursor, and gives the later clear something to
  // remove.
  ScreenWrite("keep");
  ScreenSetWindow(1, 25, 80, 25);
  ScreenWrite("row25");
  ScreenSetWindow(1, 1, 80, 24);
  ScreenSetTextBackground(4);
  ScreenClearWindow();
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(ScreenMutable().cells[23][0].attr, 0x47);
  EXPECT_EQ(Row(25), "row25");
  EXPECT_EQ(ScreenWhereX(), 1);
  EXPECT_EQ(ScreenWhereY(), 1);
}

// Clearing, scrolling and clearing to the end of the row in a window narrower
// than the screen reach the window's cells only, blanks in the current
// attribute, and each one moves the change count the renderer looks at.
TEST_F(ScreenTest, ClearAndScrollStayInsideANarrowWindow) {
  constexpr int kLeft = 11, kTop = 3, kRight = 20, kBottom = 6;
  struct Case {
    const char* name;
    // The actions capture nothing, so they convert to plain function pointers; the window limits
    // are constexpr and need no capture.
    void (*act)();
    // The letter expected at an absolute cell inside the window, ' ' for a blank.
    char (*inside)(int col, int row);
  };
  const Case cases[] = {
      {"clear window", [] { ScreenClearWindow(); }, [](int, int) { return ' '; }},
      {"scroll", [] { ScreenGotoXY(3, kBottom - kTop + 1); ScreenWriteChar('\n'); },
       [](int, int row) { return row == kBottom ? ' ' : static_cast<char>('A' + row); }},
      {"clear from the last column", [] { ScreenGotoXY(kRight - kLeft + 1, 2); ScreenClearEol(); },
       [](int col, int row) { return col == kRight && row == kTop + 1 ? ' ' : static_cast<char>('A' + row - 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenReset();
    // Row 1 is all A and row 25 all Y, so a cell moved from another row shows. The fill has no
    // blanks, so a blank can only come from the action.
    for (int r = 1; r <= kScreenRows; ++r) ScreenPutCells(1, r, std::string(kScreenCols, static_cast<char>('A' + r - 1)), 0x07);
    ScreenSetWindow(kLeft, kTop, kRight, kBottom);
    ScreenSetTextBackground(1);
    // Taken after the fill and the window setup, so only the action itself can account for a
    // difference.
    const uint32_t before = ScreenMutable().changes;
    c.act();
    EXPECT_NE(ScreenMutable().changes, before);
    for (int r = 1; r <= kScreenRows; ++r) {
      for (int col = 1; col <= kScreenCols; ++col) {
        const bool in = col >= kLeft && col <= kRight && r >= kTop && r <= kBottom;
        // After the scroll, row 3 should show D, the letter row 4 had, while the same row outside
        // the window still shows C.
        const char want = in ? c.inside(col, r) : static_cast<char>('A' + r - 1);
        const ScreenCell& cell = ScreenMutable().cells[r - 1][col - 1];
        ASSERT_EQ(cell.ch, static_cast<uint8_t>(want)) << "column " << col << " row " << r;
        // Scrolled letters keep the 0x07 they were written with; only new blanks take the current
        // 0x17.
        ASSERT_EQ(cell.attr, want == ' ' ? 0x17 : 0x07) << "column " << col << " row " << r;
      }
    }
  }
}

TEST_F(ScreenTest, ColoursMakeAttributes) {
  struct Case {
    int fg, bg;
    uint8_t attr;
  };
  // The low digit is the foreground and the next three bits the background. A foreground of 16 or
  // more sets the blink bit: 20 on 0 is 4 plus 0x80, or 0x84.
  const Case cases[] = {
      {7, 0, 0x07}, {14, 1, 0x1E}, {16 + 4, 0, 0x84}, {31, 7, 0xFF}, {2, 4, 0x42}, {15, 0, 0x0F},
  };
  for (const Case& c : cases) {
    ScreenSetAttr(0x07);
    ScreenSetTextColor(c.fg);
    ScreenSetTextBackground(c.bg);
    EXPECT_EQ(ScreenGetAttr(), c.attr) << c.fg << " on " << c.bg;
    ScreenWriteChar('x');
    // The cursor is already one past the written cell and counts from 1, hence the - 2. Six cases
    // stay on the first row, so the index cannot go below 0.
    EXPECT_EQ(ScreenMutable().cells[ScreenMutable().cursorRow - 1][ScreenMutable().cursorCol - 2].attr, c.attr);
  }
  ScreenSetTextColor(16 + 14);
  ScreenSetTextColor(3);  // a plain colour clears blink again
  EXPECT_EQ(ScreenGetAttr() & 0x80, 0);
}

TEST_F(ScreenTest, VideoModeSetClearsAndResetsWindow) {
  ScreenSetWindow(1, 1, 80, 24);
  ScreenSetTextBackground(2);
  ScreenWrite("text");
  ScreenSetVideoMode(1);
  EXPECT_EQ(ScreenVideoMode(), 1);
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(ScreenMutable().winBottom, 25);
  // The attribute returns to 0x07 too; otherwise the cleared cell would carry background 2 as
  // 0x27.
  EXPECT_EQ(ScreenMutable().cells[0][0].attr, 0x07);
}

TEST_F(ScreenTest, RowTextOutsideScreenIsEmpty) {
  EXPECT_EQ(ScreenRowText(0), "");
  EXPECT_EQ(ScreenRowText(26), "");
  // The last valid row comes back at full width, blanks included.
  EXPECT_EQ(ScreenRowText(25).size(), 80u);
}

}  // namespace
