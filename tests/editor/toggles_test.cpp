// The toggle screen: moving over the 17 toggles and 32 flags, switching them,
// and the way their text lands in the record's bits on saving.
#include <string>

#include "editor_fixture.h"
#include "editor/editor_testing.h"
#include "platform/local/screen_testing.h"

namespace edtest {
namespace {

class ToggleTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    FillTable(SampleUser("JOHN SMITH"));
  }
  const std::string& Text() const { return EditorMutable().fields[8].text; }
  void ResetLogAndUsers() {
    gLog.clear();
    WriteUsers({SampleUser("JOHN SMITH")});
  }
  // Runs the toggle screen over the keys; returns where the local cursor waits.
  std::pair<int, int> RunScreen(const std::string& keys, bool* changed = nullptr) {
    KeyboardScript(keys);
    bool flag = false;
    RunKeys([&] { ToggleScreen(flag); });
    if (changed) *changed = flag;
    return {ScreenMutable().cursorCol, ScreenMutable().cursorRow};
  }
};

TEST_F(ToggleTest, EveryItemAndDirection) {
  struct At {
    int item, column;
  };
  struct Row {
    At from, down, up, left, right;
  };
  const Row kTable[] = {
      {{1, 3}, {2, 3}, {21, 3}, {15, 3}, {8, 3}},   {{2, 3}, {3, 3}, {1, 3}, {16, 3}, {9, 3}},
      {{3, 3}, {4, 3}, {2, 3}, {17, 3}, {10, 3}},   {{4, 3}, {5, 3}, {3, 3}, {18, 8}, {11, 3}},
      {{5, 3}, {6, 3}, {4, 3}, {19, 8}, {12, 3}},   {{6, 3}, {7, 3}, {5, 3}, {20, 8}, {13, 3}},
      {{7, 3}, {8, 3}, {6, 3}, {21, 8}, {14, 3}},   {{8, 3}, {9, 3}, {7, 3}, {1, 3}, {15, 3}},
      {{9, 3}, {10, 3}, {8, 3}, {2, 3}, {16, 3}},   {{10, 3}, {11, 3}, {9, 3}, {3, 3}, {17, 3}},
      {{11, 3}, {12, 3}, {10, 3}, {4, 3}, {18, 1}}, {{12, 3}, {13, 3}, {11, 3}, {5, 3}, {19, 1}},
      {{13, 3}, {14, 3}, {12, 3}, {6, 3}, {20, 1}}, {{14, 3}, {15, 3}, {13, 3}, {7, 3}, {21, 1}},
      {{15, 3}, {16, 3}, {14, 3}, {8, 3}, {1, 3}},  {{16, 3}, {17, 3}, {15, 3}, {9, 3}, {2, 3}},
      {{17, 3}, {18, 3}, {16, 3}, {10, 3}, {3, 3}}, {{18, 1}, {19, 1}, {17, 1}, {11, 1}, {18, 2}},
      {{18, 5}, {19, 5}, {17, 5}, {18, 4}, {18, 6}}, {{18, 8}, {19, 8}, {17, 8}, {18, 7}, {4, 8}},
      {{19, 1}, {20, 1}, {18, 1}, {12, 1}, {19, 2}}, {{19, 8}, {20, 8}, {18, 8}, {19, 7}, {5, 8}},
      {{20, 1}, {21, 1}, {19, 1}, {13, 1}, {20, 2}}, {{20, 8}, {21, 8}, {19, 8}, {20, 7}, {6, 8}},
      {{21, 1}, {1, 1}, {20, 1}, {14, 1}, {21, 2}},  {{21, 8}, {1, 8}, {20, 8}, {21, 7}, {7, 8}},
  };
  for (const Row& r : kTable) {
    const At want[4] = {r.down, r.up, r.left, r.right};
    for (int d = 0; d < 4; ++d) {
      int item = r.from.item, column = r.from.column;
      ToggleMove(item, column, d);
      EXPECT_EQ(item, want[d].item) << "from " << r.from.item << "/" << r.from.column << " dir " << d;
      EXPECT_EQ(column, want[d].column) << "from " << r.from.item << "/" << r.from.column << " dir " << d;
    }
  }
}

TEST_F(ToggleTest, KeysOfBothSidesMoveTheCursor) {
  struct Case {
    std::string keys;
    int column, row;
  };
  const Case kCases[] = {
      {"", 23, 14},
      {Left(), 76, 14},
      {"4444", 76, 14},
      {Up(), 76, 20},
      {Up() + Right(), 23, 20},
      {"\r\r\r" + Left(), 76, 17},
      {"\r\r\r" + Left() + Left(), 75, 17},
      {std::string(10, '\r') + Right(), 69, 17},
      {Right() + "6", 76, 14},
      {Down() + "2" + "8", 23, 15},
      {std::string(21, '\r'), 23, 14},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(RunScreen(c.keys), std::make_pair(c.column, c.row)) << testing::PrintToString(c.keys);
  }
  // Caller letters are taken in either case on this screen.
  UseCallerLine();
  EditorMutable().letterSet = kLettersAnsi;
  EditorMutable().choiceOpen = false;
  CallerKeys("bc");
  bool changed = false;
  RunKeys([&] { ToggleScreen(changed); });
  EXPECT_EQ(std::make_pair(ScreenMutable().cursorCol, ScreenMutable().cursorRow), std::make_pair(51, 15));
}

TEST_F(ToggleTest, SpaceXAndMinus) {
  const std::string before = Text();
  ASSERT_EQ(before[0], 'Y');
  bool changed = false;
  // X and - do nothing on a toggle; Space flips it in place.
  RunScreen("X-", &changed);
  EXPECT_EQ(Text(), before);
  EXPECT_FALSE(changed);
  RunScreen(" ", &changed);
  EXPECT_EQ(Text()[0], 'N');
  EXPECT_EQ(Local(23, 14, 1), "N");
  EXPECT_TRUE(changed);
  // Flag 8 of set D: Space twice flips the same flag twice.
  const size_t d8 = 17 + 3 * 8 + 7;
  ASSERT_EQ(Text()[d8], 'X');
  RunScreen(Up() + " ");
  EXPECT_EQ(Text()[d8], '-');
  EXPECT_EQ(Local(76, 20, 1), "-");
  RunScreen(Up() + "  ");
  EXPECT_EQ(Text()[d8], '-');
  // X and - flip too and move one flag right.
  const size_t d1 = 17 + 3 * 8;
  const std::string lefts = Left() + Left() + Left() + Left() + Left() + Left() + Left();
  const auto cursor = RunScreen(Up() + lefts + "X-");
  EXPECT_EQ(Text().substr(d1, 3), "--X");
  EXPECT_EQ(cursor, std::make_pair(71, 20));
}

TEST_F(ToggleTest, ViewOnlyMovesButChangesNothing) {
  EditorSettingsMutable().viewOnly = true;
  const std::string before = Text();
  bool changed = false;
  const auto cursor = RunScreen(" " + Up() + " X-" + Left() + " ", &changed);
  EXPECT_EQ(cursor, std::make_pair(75, 20));
  EXPECT_EQ(Text(), before);
  EXPECT_FALSE(changed);
  EXPECT_EQ(Local(2, 1, 16), "View Access Only");
}

TEST_F(ToggleTest, EscapeRedrawsTheForm) {
  bool changed = false;
  KeyboardScript("\x1b");
  EXPECT_TRUE(RunKeys([&] { ToggleScreen(changed); }));
  EXPECT_EQ(Local(14, 12, 8), std::string(8, '\xc4'));
  EXPECT_EQ(Local(14, 5, 10), "JOHN SMITH");
}

TEST_F(ToggleTest, ChangesLandInTheRightBitsOnSaving) {
  WriteUsers({SampleUser("JOHN SMITH")});
  std::string keys;
  for (int i = 0; i < 7; ++i) keys += Down();
  keys += "\r";                              // field 8
  keys += " ";                               // toggle 1 off (Attributes1 bit 0)
  keys += std::string(4, '\r') + " ";        // toggle 5 off (Attributes2 bit 1)
  keys += std::string(12, '\r') + " ";       // toggle 17 off (CombinedScanOnly)
  keys += "\r ";                             // flag A8 off
  keys += "\r ";                             // flag B8 on
  keys += Up() + Up() + Up() + Up();         // toggle 15
  keys += " ";                               // Guest on (Attributes2 bit 6)
  keys += "\x1b\x1bY";
  LocalKeys(keys);
  EXPECT_TRUE(Open("JOHN SMITH"));
  const std::string bytes = UsersBytes();
  EXPECT_EQ(static_cast<uint8_t>(bytes[434]), 0x48);
  EXPECT_EQ(static_cast<uint8_t>(bytes[435]), 0xD0);
  EXPECT_EQ(static_cast<uint8_t>(bytes[436]), 0x2A);
  EXPECT_EQ(static_cast<uint8_t>(bytes[437]), 0x80);
  EXPECT_EQ(static_cast<uint8_t>(bytes[438]), 0x80);
  EXPECT_EQ(static_cast<uint8_t>(bytes[439]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(bytes[968]), 2);
  // Each changed toggle and flag set is logged under its name before the
  // outcome, in the order of the toggle text.
  const std::vector<std::string> want = {
      "opened JOHN SMITH",
      "Delete When Packed: \"Y\" -> \"N\"",
      "AVATAR Graphics: \"Y\" -> \"N\"",
      "Guest: \"N\" -> \"Y\"",
      "Combined Scan Only: \"Y\" -> \"N\"",
      "Flag Set A: \"-X-X-X-X\" -> \"-X-X-X--\"",
      "Flag Set B: \"--------\" -> \"-------X\"",
      "saved",
  };
  EXPECT_EQ(gLog, want);
}

// Only what differs from the opened record at the save is logged: a toggle
// or flag switched and switched back gives no line, and a run that is not
// saved logs no toggle at all.
TEST_F(ToggleTest, OnlyTogglesThatDifferAtTheSaveAreLogged) {
  struct Case {
    const char* name;
    std::string onScreen, exitKeys;
    std::vector<std::string> log;
  };
  const Case kCases[] = {
      {"toggle and flag switched back", "  " + std::string(17, '\r') + "  ", "\x1b\x1bY",
       {"opened JOHN SMITH", "saved"}},
      {"flags D8 and D7 cleared", std::string(20, '\r') + " " + Left() + " ", "\x1b\x1bY",
       {"opened JOHN SMITH", "Flag Set D: \"XXXXXXXX\" -> \"XXXXXX--\"", "saved"}},
      {"not saved", " ", "\x1b\x1bN", {"opened JOHN SMITH", "not saved"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetLogAndUsers();
    std::string keys;
    for (int i = 0; i < 7; ++i) keys += Down();
    LocalKeys(keys + "\r" + c.onScreen + c.exitKeys);
    EXPECT_TRUE(Open("JOHN SMITH"));
    EXPECT_EQ(gLog, c.log);
  }
}

}  // namespace
}  // namespace edtest
