// The user list: pages of eight names, the highlight, page turning both ways,
// the empty list, and Enter opening the chosen record in the editor.
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "editor/editor_testing.h"
#include "platform/local/screen_testing.h"

namespace edtest {
namespace {

class ListTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    EditorSettingsMutable().listSecurityCeiling = 65535;
  }
  void MakeUsers(int n) {
    std::vector<UserRecord> users;
    for (int i = 1; i <= n; ++i) users.push_back(SampleUser("MEMBER " + std::to_string(i)));
    WriteUsers(users);
  }
  static std::string Name(int i) { return "MEMBER " + std::to_string(i); }
  // The name shown on a page row, or "" when the row is blank.
  static std::string RowName(int row) {
    std::string s = Local(20, row, 41);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
  }
  static uint8_t Colour(int row) {
    for (int c = 20; c <= 60; ++c) {
      if (ScreenMutable().cells[row - 1][c - 1].ch != ' ') return ScreenMutable().cells[row - 1][c - 1].attr;
    }
    return 0;
  }
  // Which page row carries the highlight (0 when none does).
  static int Lit() {
    for (int row = 14; row <= 21; ++row) {
      if (Colour(row) == 14) return row - 13;
    }
    return 0;
  }
  bool Browse(const std::string& keys, ListMode mode = ListMode::kFull, const std::string& word = "") {
    LocalKeys(keys);
    return RunKeys([&] { BrowseUsers(mode, word); });
  }
};

TEST_F(ListTest, NoMatch) {
  MakeUsers(3);
  EXPECT_TRUE(Browse("x", ListMode::kKeyword, "NOBODY"));
  EXPECT_EQ(Local(28, 17, 20), "Sorry No Users Found");
  EXPECT_EQ(Local(29, 18, 25), "Press Any Key to Continue");
  EXPECT_EQ(Local(54, 13, 2), "00");
  EXPECT_EQ(Local(57, 13, 2), "00");
}

TEST_F(ListTest, EightUsersMakeOnePage) {
  MakeUsers(8);
  EXPECT_FALSE(Browse(""));
  EXPECT_EQ(Local(24, 12, 10), "          ");
  EXPECT_EQ(Local(54, 13, 5), "01 01");
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(RowName(13 + k), Name(k));
  EXPECT_EQ(Lit(), 1);
  // Up on the first row does nothing; Down stops on the last.
  EXPECT_FALSE(Browse(Up()));
  EXPECT_EQ(Lit(), 1);
  EXPECT_FALSE(Browse(std::string(9, '2')));
  EXPECT_EQ(Lit(), 8);
  EXPECT_EQ(Colour(14), 10);
  // Left and Right show the same page again, lit on row 1.
  EXPECT_FALSE(Browse("222" + Left()));
  EXPECT_EQ(Lit(), 1);
  EXPECT_EQ(Local(54, 13, 2), "01");
  EXPECT_EQ(RowName(21), Name(8));
  EXPECT_FALSE(Browse(Right()));
  EXPECT_EQ(RowName(14), Name(1));
}

TEST_F(ListTest, NineUsersMakeTwoPages) {
  MakeUsers(9);
  EXPECT_FALSE(Browse(""));
  EXPECT_EQ(Local(24, 12, 34), "Use LEFT And RIGHT To Scroll Pages");
  EXPECT_EQ(Local(54, 13, 5), "01 02");
  EXPECT_FALSE(Browse(Right()));
  EXPECT_EQ(Local(54, 13, 2), "02");
  EXPECT_EQ(RowName(14), Name(9));
  for (int row = 15; row <= 21; ++row) EXPECT_EQ(RowName(row), "") << row;
  EXPECT_FALSE(Browse(Right() + Down()));
  EXPECT_EQ(Lit(), 1);
  EXPECT_FALSE(Browse(Right() + Right()));
  EXPECT_EQ(Local(54, 13, 2), "01");
  EXPECT_EQ(RowName(21), Name(8));
  EXPECT_FALSE(Browse(Left()));
  EXPECT_EQ(Local(54, 13, 2), "02");
  EXPECT_EQ(RowName(14), Name(9));
}

TEST_F(ListTest, SeventeenUsersWrapBothWays) {
  MakeUsers(17);
  EXPECT_FALSE(Browse(Left()));
  EXPECT_EQ(Local(54, 13, 5), "03 03");
  EXPECT_EQ(RowName(14), Name(17));
  EXPECT_FALSE(Browse(Left() + Left()));
  EXPECT_EQ(Local(54, 13, 2), "02");
  EXPECT_EQ(RowName(14), Name(9));
  EXPECT_EQ(RowName(21), Name(16));
  EXPECT_FALSE(Browse(Left() + "6"));
  EXPECT_EQ(Local(54, 13, 2), "01");
  EXPECT_EQ(RowName(14), Name(1));
}

TEST_F(ListTest, NamesAreCentredAndPageTurnsBlankTheWholeNameArea) {
  std::vector<UserRecord> users;
  for (int i = 0; i < 9; ++i) users.push_back(SampleUser(i == 0 ? std::string(35, 'L') : "AL"));
  WriteUsers(users);
  EXPECT_FALSE(Browse(""));
  EXPECT_EQ(Local(22, 14, 37), " " + std::string(35, 'L') + " ");
  EXPECT_EQ(Local(38, 15, 4), " AL ");
  // Turning the page clears columns 20 to 60 of every page row, nothing more.
  for (int row = 14; row <= 21; ++row) ConsoleWriteAt(19, row, std::string(43, '#'));
  EXPECT_FALSE(Browse(Right()));
  for (int row = 15; row <= 21; ++row) {
    EXPECT_EQ(Local(19, row, 43), "#" + std::string(41, ' ') + "#") << row;
  }
}

// Past 99 pages the page counter takes three digits on each side of the "/",
// and a collection that found more users than the list holds says so under
// the list; the last page ends with the list's last entry.
TEST_F(ListTest, LongListsShowReadablePageNumbersAndTheirCapacity) {
  struct Case {
    int users;
    std::string first, last;  // columns 54 to 60 of row 13 on page 1 and after Left
    int lastTop, lastBottom;  // names on the last page's first and last rows
    std::string notice;       // row 23
  };
  const Case kCases[] = {
      {792, "01 99  ", "99 99  ", 785, 792, ""},
      {793, "001/100", "100/100", 793, 0, ""},
      {1000, "001/125", "125/125", 993, 1000, ""},
      {1001, "001/125", "125/125", 993, 1000, "The list stops at 1000 users: 1 more user matches but is not shown"},
      {1003, "001/125", "125/125", 993, 1000, "The list stops at 1000 users: 3 more users match but are not shown"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.users) + " users");
    MakeUsers(c.users);
    ScreenClearWindow();
    EXPECT_FALSE(Browse(""));
    EXPECT_EQ(Local(54, 13, 7), c.first);
    std::string row23 = Local(1, 23, 80);
    while (!row23.empty() && row23.back() == ' ') row23.pop_back();
    while (!row23.empty() && row23.front() == ' ') row23.erase(0, 1);
    EXPECT_EQ(row23, c.notice);
    EXPECT_FALSE(Browse(Left()));
    EXPECT_EQ(Local(54, 13, 7), c.last);
    EXPECT_EQ(RowName(14), Name(c.lastTop));
    EXPECT_EQ(RowName(21), c.lastBottom == 0 ? "" : Name(c.lastBottom));
  }
}

TEST_F(ListTest, EnterOpensTheHighlightedRecord) {
  MakeUsers(12);
  // Next page, second row: record 10.
  EXPECT_FALSE(Browse(Right() + Down() + "\r"));
  EXPECT_EQ(EditorMutable().recordNumber, 10u);
  EXPECT_EQ(Local(14, 5, 9), Name(10));
  EXPECT_EQ(gLog.back(), "opened " + Name(10));
  EXPECT_EQ(EditorMutable().currentField, 1);
}

TEST_F(ListTest, EscapeAndQLeave) {
  MakeUsers(2);
  for (const char* key : {"\x1b", "q", "Q"}) EXPECT_TRUE(Browse(key)) << key;
  EXPECT_TRUE(gLog.empty());
}

}  // namespace
}  // namespace edtest
