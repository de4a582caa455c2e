// The editor's command loop: movement, the keys of both sides, the chooser of
// cursor letters, opening, the sex cycle, the exit dialog and the help screen.
#include <string>

#include "editor_fixture.h"
#include "editor/editor_testing.h"

namespace edtest {
namespace {

class CommandTest : public EditorTest {
 protected:
  // A form filled and ready, as right after opening, without running the loop.
  void ReadyForm() {
    FillTable(SampleUser("JOHN SMITH"));
    EditorMutable().choiceOpen = true;
  }
  // One pass of the loop from `from` with the keys given; returns the field.
  int PassFrom(int from) {
    EditorMutable().currentField = from;
    RunKeys([] { EditorCommandPass(); });
    return EditorMutable().currentField;
  }
};

// Where each movement key leads from every field.
TEST_F(CommandTest, MovementTableCoversEveryFieldAndDirection) {
  struct Row {
    int from, down, up, left, right;
  };
  const Row kTable[] = {
      {1, 2, 39, 27, 27},    {2, 3, 1, 28, 28},     {3, 4, 2, 29, 29},     {4, 5, 3, 30, 30},
      {5, 6, 4, 31, 19},     {6, 7, 5, 32, 20},     {7, 8, 6, 33, 21},     {8, 9, 7, 34, 22},
      {9, 10, 8, 35, 23},    {10, 11, 9, 36, 24},   {11, 12, 10, 37, 25},  {12, 13, 11, 38, 26},
      {13, 14, 12, 39, 39},  {14, 15, 13, 13, 15},  {15, 16, 14, 14, 16},  {16, 17, 15, 15, 17},
      {17, 18, 16, 16, 18},  {18, 19, 17, 17, 19},  {19, 20, 2, 5, 31},    {20, 21, 19, 6, 32},
      {21, 22, 20, 7, 33},   {22, 23, 21, 8, 34},   {23, 24, 22, 9, 35},   {24, 25, 23, 10, 36},
      {25, 26, 24, 11, 37},  {26, 14, 25, 12, 38},  {27, 28, 26, 1, 1},    {28, 29, 27, 2, 2},
      {29, 30, 28, 3, 3},    {30, 31, 29, 4, 4},    {31, 32, 30, 19, 5},   {32, 33, 31, 20, 6},
      {33, 34, 32, 21, 7},   {34, 35, 33, 22, 8},   {35, 36, 34, 23, 9},   {36, 37, 35, 24, 10},
      {37, 38, 36, 25, 11},  {38, 39, 37, 26, 12},  {39, 1, 38, 13, 13},
  };
  ReadyForm();
  for (const Row& r : kTable) {
    const std::pair<std::string, int> keys[] = {
        {Down(), r.down}, {Up(), r.up}, {Left(), r.left}, {Right(), r.right}};
    for (const auto& [key, expected] : keys) {
      KeyboardScript(key);
      EXPECT_EQ(PassFrom(r.from), expected) << "from field " << r.from;
    }
  }
}

// Digits act from either side; caller letters only once a set is known, and
// while the choice is open an earlier set's left letter does not act.
TEST_F(CommandTest, CallerKeysAndTheLetterChooser) {
  struct Case {
    uint8_t setBefore;
    const char* key;
    int from, expected;
    uint8_t setAfter;
  };
  const Case kCases[] = {
      {kLettersNone, "B", 1, 1, kLettersNone}, {kLettersNone, "C", 1, 1, kLettersNone},
      {kLettersNone, "D", 1, 1, kLettersNone}, {kLettersNone, "K", 1, 1, kLettersNone},
      {kLettersNone, "M", 1, 1, kLettersNone}, {kLettersNone, "2", 1, 2, kLettersNone},
      {kLettersNone, "8", 2, 1, kLettersNone}, {kLettersNone, "4", 2, 28, kLettersNone},
      {kLettersNone, "6", 5, 19, kLettersNone}, {kLettersNone, "A", 1, 39, kLettersAnsi},
      {kLettersAnsi, "B", 1, 2, kLettersAnsi}, {kLettersAnsi, "C", 1, 27, kLettersAnsi},
      {kLettersAnsi, "D", 27, 27, kLettersAnsi}, {kLettersScan, "M", 5, 19, kLettersScan},
      {kLettersScan, "K", 27, 27, kLettersScan}, {kLettersScan, "A", 2, 1, kLettersAnsi},
      {kLettersAnsi, "b", 1, 1, kLettersAnsi},
  };
  UseCallerLine();
  ReadyForm();
  for (const Case& c : kCases) {
    EditorMutable().letterSet = c.setBefore;
    EditorMutable().choiceOpen = true;
    CallerKeys(c.key);
    EXPECT_EQ(PassFrom(c.from), c.expected) << "key " << c.key << " set " << int(c.setBefore);
    EXPECT_EQ(EditorMutable().letterSet, c.setAfter) << "key " << c.key;
  }
  // Once chosen, the set's left letter acts too.
  EditorMutable().letterSet = kLettersAnsi;
  EditorMutable().choiceOpen = false;
  CallerKeys("D");
  EXPECT_EQ(PassFrom(27), 1);
}

TEST_F(CommandTest, ScanLetterHMovesUpAndOpensHelpThenPMovesDownAndOpensLookup) {
  WriteUsers({SampleUser("JOHN SMITH")});
  UseCallerLine();
  CallerKeys("2H");
  EXPECT_FALSE(Open("JOHN SMITH"));
  EXPECT_EQ(EditorMutable().letterSet, kLettersScan);
  EXPECT_EQ(EditorMutable().currentField, 1);
  // The help screen waits for a key: the caller's names of the keys are shown.
  EXPECT_EQ(Remote(27, 14, 3), "  8");
  EXPECT_EQ(Remote(30, 23, 23), "Press ANY key to return");
  EXPECT_EQ(Local(27, 14, 3), " UP");
  EXPECT_EQ(Local(27, 21, 4), " ESC");
  // "P": down and the postcode prompt, which waits in its editor.
  gLine.sent.clear();
  CallerKeys("P");
  RunKeys([] { EditorCommandPass(); });
  EXPECT_EQ(EditorMutable().currentField, 2);
  EXPECT_EQ(Remote(31, 11, 20), "  Enter First Part  ");
}

TEST_F(CommandTest, LocalPDoesNothingButCallerLowerPOpensTheLookup) {
  ReadyForm();
  KeyboardScript("P");
  EXPECT_EQ(PassFrom(3), 3);
  EXPECT_NE(Local(31, 11, 20), "  Enter First Part  ");

  UseCallerLine();
  CallerKeys("p");
  EXPECT_EQ(PassFrom(3), 3);
  EXPECT_EQ(Local(31, 11, 20), "  Enter First Part  ");
  // Escape in the prompt: the form comes back at once.
  CallerKeys("\x1b");
  RunKeys([] { PostcodeLookup(); });
  EXPECT_EQ(Local(14, 5, 10), "JOHN SMITH");
}

TEST_F(CommandTest, LocalF5AndF1OpenLookupAndHelp) {
  ReadyForm();
  KeyboardScript(F5());
  EXPECT_EQ(PassFrom(3), 3);
  EXPECT_EQ(Local(31, 11, 20), "  Enter First Part  ");
  KeyboardScript(F1());
  EXPECT_EQ(PassFrom(3), 3);
  EXPECT_EQ(Local(30, 23, 23), "Press ANY key to return");
}

TEST_F(CommandTest, UnknownNameShowsNotFoundAndLogsNothing) {
  WriteUsers({SampleUser("JOHN SMITH")});
  LocalKeys("x");
  EXPECT_TRUE(Open("JOHN SMYTH"));
  EXPECT_EQ(Local(16, 3, 14), "User NOT Found");
  EXPECT_TRUE(gLog.empty());
}

TEST_F(CommandTest, EmptyNameReturnsAtOnce) {
  WriteUsers({SampleUser("JOHN SMITH")});
  gLine = FakeLine{};
  UseCallerLine();
  EXPECT_TRUE(Open(""));
  EXPECT_TRUE(gLine.sent.empty());
  EXPECT_TRUE(gLog.empty());
}

TEST_F(CommandTest, SexCyclesThroughThreeWordsAndStaysChanged) {
  WriteUsers({SampleUser("JOHN SMITH")});
  const std::string down11 = [] {
    std::string s;
    for (int i = 0; i < 11; ++i) s += Down();
    return s;
  }();
  LocalKeys(down11 + "\r");
  EXPECT_FALSE(Open("JOHN SMITH"));
  EXPECT_EQ(EditorMutable().fields[12].text, "Female");
  EXPECT_EQ(Local(14, 16, 6), "Female");
  LocalKeys("\r");
  RunKeys([] { EditorCommandPass(); });
  EXPECT_EQ(EditorMutable().fields[12].text, "UnKown");
  LocalKeys("\r");
  RunKeys([] { EditorCommandPass(); });
  EXPECT_EQ(EditorMutable().fields[12].text, "Male\xb0\xb0");
  EXPECT_EQ(Local(14, 16, 6), "Male\xb0\xb0");
  EXPECT_TRUE(EditorMutable().changed);
  ASSERT_EQ(gLog.size(), 4u);
  EXPECT_EQ(gLog[1], "Sex: \"Male\" -> \"Female\"");
  // Back to where it started, the record still counts as changed.
  LocalKeys("\x1b");
  RunKeys([] { EditorCommandPass(); });
  EXPECT_EQ(Local(32, 11, 15), "Exiting  Editor");
}

TEST_F(CommandTest, ViewOnlyEnterChangesNothingButOpensTheToggleScreen) {
  WriteUsers({SampleUser("JOHN SMITH")});
  EditorSettingsMutable().viewOnly = true;
  std::string keys;
  for (int i = 0; i < 3; ++i) keys += Down();
  keys += "\r";  // field 4: nothing
  for (int i = 0; i < 8; ++i) keys += Down();
  keys += "\r";  // field 12: nothing
  LocalKeys(keys);
  EXPECT_FALSE(Open("JOHN SMITH"));
  EXPECT_EQ(Local(2, 1, 16), "View Access Only");
  EXPECT_EQ(EditorMutable().currentField, 12);
  EXPECT_EQ(EditorMutable().fields[12].text, "Male");
  EXPECT_FALSE(EditorMutable().changed);
  EXPECT_EQ(gLog.size(), 1u);
  // Field 8 opens the toggle screen all the same.
  EditorMutable().currentField = 8;
  LocalKeys("\r");
  RunKeys([] { EditorCommandPass(); });
  EXPECT_EQ(Local(5, 12, 20), "Delete User When Use");
}

TEST_F(CommandTest, ExitDialogWithoutChanges) {
  WriteUsers({SampleUser("JOHN SMITH")});
  EditorSettingsMutable().viewOnly = true;
  const std::string before = UsersBytes();
  LocalKeys("\x1bn");
  EXPECT_FALSE(Open("JOHN SMITH"));
  EXPECT_EQ(Local(32, 11, 12), "  Exit Edito");  // column 44 holds field 21 again
  EXPECT_FALSE(EditorMutable().done);
  // Redrawn with the notice; "Y" ends the editor.
  EXPECT_EQ(Local(2, 1, 16), "View Access Only");
  LocalKeys("\x1by");
  EXPECT_TRUE(RunKeys([] {
    while (!EditorMutable().done) EditorCommandPass();
  }));
  EXPECT_EQ(UsersBytes(), before);
  EXPECT_EQ(gLog.size(), 1u);
}

TEST_F(CommandTest, ExitDialogWithChangesSavesOrNot) {
  struct Case {
    char answer;
    const char* logLast;
    bool fileChanges;
  };
  for (const Case& c : {Case{'N', "not saved", false}, Case{'y', "saved", true}}) {
    SetUp();
    WriteUsers({SampleUser("JOHN SMITH")});
    const std::string before = UsersBytes();
    std::string keys;
    for (int i = 0; i < 11; ++i) keys += Down();
    keys += "\r\x1b";
    keys += c.answer;
    LocalKeys(keys);
    EXPECT_TRUE(Open("JOHN SMITH"));
    EXPECT_EQ(Local(32, 11, 15), "Exiting  Editor");
    EXPECT_EQ(Local(32, 12, 14), " Save Changes?");
    EXPECT_EQ(gLog.back(), c.logLast);
    EXPECT_EQ(UsersBytes() != before, c.fileChanges);
  }
}

}  // namespace
}  // namespace edtest
