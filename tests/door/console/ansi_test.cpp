// The local ANSI interpreter: each row feeds a sequence to a clean 80 x 24
// window and checks the local colour, cursor and cells; every row is run again
// with the input split at each byte between ConsoleWrite and ConsoleWriteChar.
#include <string>

#include "console_fixture.h"
#include "door/console/console_testing.h"
#include "platform/local/screen_testing.h"

namespace {

// One row of the table below. The attribute is in PC text form: bits 0 to 2 foreground, 0x08
// bright, bits 4 to 6 background, 0x80 blink. colourIndex keeps the ANSI number instead, where red
// and blue trade places: after 1;31 the index is 1 and the attribute 0x0C, PC red 4 plus bright 8.
struct AnsiCase {
  const char* name;
  std::string input;
  uint8_t attr;         // local text attribute afterwards
  int col, row;         // local cursor afterwards
  int index;            // colourIndex afterwards, -1: not checked
  const char* row1;     // expected start of row 1, nullptr: not checked
  int cellCol;          // a cell of row 1 whose attribute is checked, 0: none
  uint8_t cellAttr;
};

// Must stay above kAnsiCases, which is built from it: these objects are initialised in the order
// they are written.
const std::string kEsc = "\x1b";

// A fresh window has attribute 0x07 but colourIndex 0, so bold alone gives 0x08, not 0x0F. Bold
// after a foreground colour waits for the next sequence: 33;1 leaves 0x06, then 32 gives 0x0A.
// Parameters hold two digits, so 441 acts as 44 and 1, and 100C moves by 10. A move that would
// leave the screen is dropped, not clamped: 80C from column 1 stays there. Row 25 differs: a move
// to it is accepted but held at row 24. Tab goes to the next multiple of 8, so from column 8 to
// 16.
const AnsiCase kAnsiCases[] = {
    {"reset after bright yellow", kEsc + "[1;33mA" + kEsc + "[0mB", 0x07, 3, 1, 7, "AB", 1, 0x0E},
    {"reset with a background", kEsc + "[0;44m", 0x17, 1, 1, 7, nullptr, 0, 0},
    {"bold then red", kEsc + "[1;31m", 0x0C, 1, 1, 1, nullptr, 0, 0},
    {"background keeps the bold colour", kEsc + "[1;31m" + kEsc + "[44m", 0x1C, 1, 1, 1, nullptr, 0, 0},
    {"blink then green", kEsc + "[5;32m", 0x82, 1, 1, 2, nullptr, 0, 0},
    {"bold after the colour waits", kEsc + "[33;1m", 0x06, 1, 1, 3, nullptr, 0, 0},
    {"bold carries to the next sequence", kEsc + "[33;1m" + kEsc + "[32m", 0x0A, 1, 1, 2, nullptr, 0, 0},
    {"bold alone brightens", kEsc + "[1m", 0x08, 1, 1, 0, nullptr, 0, 0},
    {"empty colour sequence brightens", kEsc + "[m", 0x08, 1, 1, 0, nullptr, 0, 0},
    {"J without parameters brightens", kEsc + "[34m" + kEsc + "[J", 0x09, 1, 1, 4, nullptr, 0, 0},
    {"blink alone", kEsc + "[5m", 0x80, 1, 1, 0, nullptr, 0, 0},
    {"reset with a foreground clears the background", kEsc + "[44m" + kEsc + "[0;31m", 0x04, 1, 1, 1,
     nullptr, 0, 0},
    {"reset with only a background", kEsc + "[31m" + kEsc + "[0;42m", 0x27, 1, 1, 7, nullptr, 0, 0},
    {"three digits read as 44 and 1", kEsc + "[441m", 0x18, 1, 1, 0, nullptr, 0, 0},
    {"three digits read as 10 and 0", kEsc + "[1;33m" + kEsc + "[100m", 0x07, 1, 1, 7, nullptr, 0, 0},
    {"escape restarts a sequence", kEsc + "[1;" + kEsc + "[32m", 0x02, 1, 1, 2, nullptr, 0, 0},
    {"2J clears through the colour path", "abc" + kEsc + "[2J", 0x07, 1, 1, -1, "    ", 0, 0},
    {"form feed clears", "abc\x0c", 0x07, 1, 1, -1, "    ", 0, 0},
    // Cursor positioning.
    {"row and column", kEsc + "[12;40H", 0x07, 40, 12, -1, nullptr, 0, 0},
    {"f positions too", kEsc + "[3;4f", 0x07, 4, 3, -1, nullptr, 0, 0},
    {"H alone is home", kEsc + "[5;5H" + kEsc + "[H", 0x07, 1, 1, -1, nullptr, 0, 0},
    {"row only", kEsc + "[5H", 0x07, 1, 5, -1, nullptr, 0, 0},
    {"column only", kEsc + "[;7H", 0x07, 7, 1, -1, nullptr, 0, 0},
    {"row and separator", kEsc + "[7;H", 0x07, 1, 7, -1, nullptr, 0, 0},
    {"position outside the window is ignored", kEsc + "[5;5H" + kEsc + "[0;0H", 0x07, 5, 5, -1, nullptr, 0,
     0},
    {"right", kEsc + "[5C", 0x07, 6, 1, -1, nullptr, 0, 0},
    {"right by default 1", kEsc + "[C", 0x07, 2, 1, -1, nullptr, 0, 0},
    {"right to the last column", kEsc + "[79C", 0x07, 80, 1, -1, nullptr, 0, 0},
    {"right past column 80 is not made", kEsc + "[99C", 0x07, 1, 1, -1, nullptr, 0, 0},
    {"right by 80 is not made", kEsc + "[80C", 0x07, 1, 1, -1, nullptr, 0, 0},
    {"three-digit move reads two digits", kEsc + "[100C", 0x07, 11, 1, -1, nullptr, 0, 0},
    {"left and up", kEsc + "[10;10H" + kEsc + "[3D" + kEsc + "[3A", 0x07, 7, 7, -1, nullptr, 0, 0},
    {"up past row 1 is not made", kEsc + "[2A", 0x07, 1, 1, -1, nullptr, 0, 0},
    {"left past column 1 is not made", kEsc + "[D", 0x07, 1, 1, -1, nullptr, 0, 0},
    {"down to the last window row", kEsc + "[20;1H" + kEsc + "[4B", 0x07, 1, 24, -1, nullptr, 0, 0},
    {"down to row 25 stays in the window", kEsc + "[24;1H" + kEsc + "[B", 0x07, 1, 24, -1, nullptr, 0, 0},
    {"down past row 25 is not made", kEsc + "[20;1H" + kEsc + "[6B", 0x07, 1, 20, -1, nullptr, 0, 0},
    {"save and restore", kEsc + "[3;4H" + kEsc + "[s" + kEsc + "[10;10H" + kEsc + "[u", 0x07, 4, 3, -1,
     nullptr, 0, 0},
    {"clear to end of line", "abcdef" + kEsc + "[1;3H" + kEsc + "[K", 0x07, 3, 1, -1, "ab      ", 0, 0},
    // Text, tabs and the oddities.
    {"escape and another letter shows the escape", kEsc + "XA", 0x07, 3, 1, -1, "\x1b" "A ", 0, 0},
    {"a dropped escape clears bold", kEsc + "[1m" + kEsc + "XA" + kEsc + "[31m", 0x04, 3, 1, 1, "\x1b" "A",
     2, 0x08},
    {"carriage return ends a sequence silently", kEsc + "[1;3\rAB", 0x07, 3, 1, -1, "AB ", 1, 0x07},
    {"tab from column 1", "\t", 0x07, 8, 1, -1, "        ", 0, 0},
    {"tab from column 2", "X\tY", 0x07, 9, 1, -1, "X      Y ", 0, 0},
    {"tab at a tab stop writes at least one blank", "1234567\t", 0x07, 16, 1, -1, "1234567         ", 0, 0},
    {"control 14 ends and shows the sequence", kEsc + "[12\x0e", 0x07, 1, 2, -1, "[12\x0e ", 0, 0},
    {"an overlong sequence still ends at its final byte", kEsc + "[" + std::string(300, ';') + "31mZ", 0x08,
     2, 1, 0, "Z ", 1, 0x08},
};

// Feeds the input through the console with local text interpreted: the first
// `split` bytes as one string, the rest byte by byte.
void Feed(const std::string& input, size_t split) {
  ConsoleMutable().ansiOnLocal = true;
  // A split of 0 sends all bytes through ConsoleWriteChar, a split of the full length sends all
  // through ConsoleWrite. A split inside a sequence passes only if both carry on from the same
  // interpreter state.
  ConsoleWrite(input.substr(0, split));
  for (size_t i = split; i < input.size(); ++i) ConsoleWriteChar(static_cast<uint8_t>(input[i]));
}

void Check(const AnsiCase& c) {
  EXPECT_EQ(ScreenMutable().attr, c.attr);
  EXPECT_EQ(ScreenMutable().cursorCol, c.col);
  EXPECT_EQ(ScreenMutable().cursorRow, c.row);
  if (c.index >= 0) {
    EXPECT_EQ(AnsiMutable().colourIndex, c.index);
  }
  if (c.row1) {
    // Only as many characters as the row gives are compared, so trailing blanks in the expected
    // text assert that nothing follows there.
    EXPECT_EQ(ScreenRowText(1).substr(0, std::string(c.row1).size()), c.row1);
  }
  if (c.cellCol) {
    // Cells count from 0, the table's columns from 1.
    EXPECT_EQ(ScreenMutable().cells[0][c.cellCol - 1].attr, c.cellAttr);
  }
  EXPECT_FALSE(AnsiMutable().escapePending);
  // Row 25 lies below the 24-row window and must stay blank whatever the input does.
  EXPECT_EQ(ScreenRowText(25), std::string(80, ' '));
}

class AnsiTest : public ConsoleTest {
 protected:
  // The tests also call this themselves before each run, since colour, bold and cursor would
  // otherwise carry over from the previous row.
  void SetUp() override {
    ConsoleTest::SetUp();
    Local();
  }
};

TEST_F(AnsiTest, SequencesActOnTheLocalScreen) {
  for (const AnsiCase& c : kAnsiCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Feed(c.input, c.input.size());
    Check(c);
  }
}

TEST_F(AnsiTest, SplitInputGivesTheSameScreen) {
  for (const AnsiCase& c : kAnsiCases) {
    // The full length is included, so both unsplit forms run too; the overlong row alone has 306
    // bytes and so 307 splits.
    for (size_t split = 0; split <= c.input.size(); ++split) {
      SCOPED_TRACE(testing::Message() << c.name << ", split at " << split);
      SetUp();
      Feed(c.input, split);
      Check(c);
      // One wrong row could otherwise fail again at split after split and bury the first report.
      if (HasFailure()) return;
    }
  }
}

// The reset of the door start-up forgets a half-read sequence and bold, but
// keeps the colour index.
TEST_F(AnsiTest, ResetKeepsTheColourIndex) {
  // The split equals the input's 10 bytes, so all of it goes through ConsoleWrite and the second
  // sequence is left open after its 4.
  Feed(kEsc + "[1;32m" + kEsc + "[4", 10);
  AnsiReset();
  EXPECT_FALSE(AnsiMutable().escapePending);
  EXPECT_FALSE(AnsiMutable().boldOn);
  EXPECT_EQ(AnsiMutable().colourIndex, 2);
  // Were the sequence still open, C would be its final byte and move the cursor instead of being
  // printed. The empty colour sequence then brightens the kept green: 2 plus 8 is 0x0A, where a
  // lost index of 0 would give 0x08.
  Feed("C" + kEsc + "[m", 1);
  EXPECT_EQ(ScreenRowText(1).substr(0, 2), "C ");
  EXPECT_EQ(ScreenMutable().attr, 0x0A);
}

}  // namespace
