// The sysop at the PC picks users from the user list: the full list with its
// pages, where a chosen user gets new toggles, flags and a password, and the
// keyword search.
#include "local_fixture.h"

namespace local_e2e {
namespace {

constexpr size_t kName = 0, kPasswordCrc = 383, kAttributes1 = 434, kAttributes2 = 435, kFlagsA = 436;
constexpr size_t kSecurity = 450, kCombinedScanOnly = 968, kPlainPassword = 969;
constexpr uint16_t kListCeiling = 1000;  // the demo configuration's ListSecurityCeiling

struct Listed {
  std::string name;
  int record;
};

// The users the full list should show, in file order.
std::vector<Listed> UsersUpTo(const std::string& file, uint16_t ceiling) {
  std::vector<Listed> out;
  for (size_t n = 1; n * kRecordSize <= file.size(); ++n) {
    const std::string rec = Record(file, static_cast<int>(n));
    const unsigned security = static_cast<uint8_t>(rec[kSecurity]) | static_cast<uint8_t>(rec[kSecurity + 1]) << 8;
    if (security <= ceiling) out.push_back({CountedAt(rec, kName), static_cast<int>(n)});
  }
  return out;
}

// The texts on rows 14 to 21 between columns 20 and 61; the names of a list
// page are also checked to stand centred there.
std::vector<std::string> PageNames(const VTermGrid& g, bool centred = true) {
  std::vector<std::string> names;
  for (int row = 14; row <= 21; ++row) {
    std::string text;
    for (int col = 20; col <= 61; ++col) {
      const char32_t c = g.Char(col, row);
      text += c < 0x80 ? static_cast<char>(c) : '?';
    }
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    size_t last = text.find_last_not_of(' ');
    std::string name = text.substr(first, last - first + 1);
    if (centred) {
      EXPECT_EQ(first + 20, 40 - name.size() / 2) << "row " << row << ": " << name;
    }
    names.push_back(name);
  }
  return names;
}

TEST_F(LocalRun, ListPickTogglesFlagsAndPasswordAreSaved) {
  const std::vector<Listed> users = UsersUpTo(original_, kListCeiling);
  ASSERT_GT(users.size(), 16u);
  const size_t pages = (users.size() + 7) / 8;
  ASSERT_TRUE(LogOn("")) << s_.ScreenText();

  Keys("l");
  EXPECT_NE(s_.Row(12).find("Use LEFT And RIGHT To Scroll Pages"), std::string::npos) << s_.ScreenText();
  const std::string pageCount = (pages < 10 ? "0" : "") + std::to_string(pages);
  EXPECT_EQ(Cells(54, 13, 2), "01");
  EXPECT_EQ(Cells(57, 13, 2), pageCount);
  std::vector<std::string> first;
  for (size_t i = 0; i < 8; ++i) first.push_back(users[i].name);
  EXPECT_EQ(PageNames(s_.Grid()), first);

  Keys(kRight);
  EXPECT_EQ(Cells(54, 13, 2), "02");
  std::vector<std::string> second;
  for (size_t i = 8; i < 16; ++i) second.push_back(users[i].name);
  EXPECT_EQ(PageNames(s_.Grid()), second);
  // The highlight (a colour of its own) moves to the second name of the page.
  const int top = static_cast<int>(40 - users[8].name.size() / 2), next = static_cast<int>(40 - users[9].name.size() / 2);
  const int lit = s_.Grid().Fg(top, 14), plain = s_.Grid().Fg(next, 15);
  EXPECT_NE(lit, plain);
  Keys(kDown);
  EXPECT_EQ(s_.Grid().Fg(top, 14), plain);
  EXPECT_EQ(s_.Grid().Fg(next, 15), lit);
  const Listed& chosen = users[9];
  s_.Send(kEnter);
  ASSERT_TRUE(s_.WaitForText("User's Full Name") && s_.WaitQuiet()) << s_.ScreenText();
  ASSERT_EQ(FieldText(14, 5, 35), chosen.name);

  // Field 8: toggles 1, 5 and 17 and flag 8 of set A are switched.
  Keys(Times(kDown, 7) + kEnter);
  ASSERT_NE(s_.ScreenText().find("Delete User When User-File Packed?"), std::string::npos) << s_.ScreenText();
  const std::string before = Record(original_, chosen.record);
  struct Cell {
    int col, row;
    char32_t was;
  } cells[] = {{23, 14, 0}, {23, 18, 0}, {76, 16, 0}, {76, 17, 0}};
  for (Cell& c : cells) c.was = s_.Grid().Char(c.col, c.row);
  // Toggle 1; down to 4 and left onto flag 8 of set A; right back to toggle 4,
  // down to 5; down to 17.
  Keys(" " + Times(kDown, 3) + kLeft + " " + kRight + kDown + " " + Times(kDown, 12) + " ");
  EXPECT_NE(s_.Row(12).find("Scan Only Combined Selected Areas"), std::string::npos) << s_.ScreenText();
  for (const Cell& c : cells) {
    const char32_t flipped = c.row == 17 ? (c.was == U'X' ? U'-' : U'X') : (c.was == U'Y' ? U'N' : U'Y');
    EXPECT_EQ(s_.Grid().Char(c.col, c.row), flipped) << "column " << c.col << ", row " << c.row;
  }
  Keys(kEsc);
  ASSERT_TRUE(s_.WaitForText("Press Enter to Edit User's Flags")) << s_.ScreenText();

  // Field 4: a password shorter than the host's least length is refused.
  Keys(Times(kUp, 4) + kEnter);
  ASSERT_NE(s_.Row(8).find("Enter New Password y/N : "), std::string::npos) << s_.ScreenText();
  Keys("y");
  Keys("Sec" + kEnter);
  EXPECT_EQ(s_.Row(7).find("Location"), std::string::npos) << "the short password was taken";
  Keys("ret7" + kEnter);
  EXPECT_NE(s_.Row(7).find("Location : "), std::string::npos) << s_.ScreenText();
  // The demo shows passwords on the local screen.
  EXPECT_EQ(FieldText(14, 8, 15), "Secret7");

  LeaveAndQuit("Save Changes?");

  std::string rec = before;
  rec[kAttributes1] = static_cast<char>(rec[kAttributes1] ^ 0x01);
  rec[kAttributes2] = static_cast<char>(rec[kAttributes2] ^ 0x02);
  rec[kFlagsA] = static_cast<char>(rec[kFlagsA] ^ 0x80);
  rec[kCombinedScanOnly] = static_cast<char>(rec[kCombinedScanOnly] == 1 ? 2 : 1);
  PutU32(rec, kPasswordCrc, JamCrc("SECRET7"));
  std::string expected = original_;
  expected.replace(static_cast<size_t>(chosen.record - 1) * kRecordSize, kRecordSize, rec);
  const std::string after = ReadFile(dir_ / "USERS.BBS");
  EXPECT_EQ(FirstDifference(after, expected), std::string::npos)
      << "first differing byte at file offset " << FirstDifference(after, expected);
  EXPECT_EQ(Record(after, chosen.record).substr(kPlainPassword), before.substr(kPlainPassword));

  // The toggle screen's changes and the new password are logged at the save,
  // by the names the toggle screen shows; the password's text never.
  auto yn = [](char32_t c) { return std::string(1, c == U'Y' ? 'Y' : 'N'); };
  auto flip = [](const std::string& t) { return std::string(t == "Y" ? "N" : "Y"); };
  std::string flagsWas, flagsNow;
  for (int bit = 0; bit < 8; ++bit) {
    const bool on = (static_cast<uint8_t>(before[kFlagsA]) >> bit & 1) != 0;
    flagsWas += on ? 'X' : '-';
    flagsNow += (bit == 7 ? !on : on) ? 'X' : '-';
  }
  const std::vector<std::string> want = {
      " ALEX MORGAN Loaded Tamlex",
      " Tamlex Loads : " + chosen.name + "'s Record",
      ChangeEvent("Delete When Packed", yn(cells[0].was), flip(yn(cells[0].was))),
      ChangeEvent("AVATAR Graphics", yn(cells[1].was), flip(yn(cells[1].was))),
      ChangeEvent("Combined Scan Only", yn(cells[2].was), flip(yn(cells[2].was))),
      ChangeEvent("Flag Set A", flagsWas, flagsNow),
      " Field : Password Changed",
      " Changes to user SAVED",
      " Tamlex Closes Down",
  };
  EXPECT_EQ(LogEvents(dir_ / "TAMLEX.LOG"), want);
  std::string log = ReadFile(dir_ / "TAMLEX.LOG");
  for (char& c : log) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
}

TEST_F(LocalRun, SearchesShowOnlyMatchingUsers) {
  struct Case {
    const char* keyword;
    std::vector<std::string> names;
  } cases[] = {
      {"smith", {"John Smith", "Mary Ann Smith"}},
      {"OHN", {"John Smith", "Ann Bohnert"}},
      {"rOOt", {}},  // a handle, not a name
      {"zzz", {}},
  };
  ASSERT_TRUE(LogOn("")) << s_.ScreenText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    s_.Send("s");
    ASSERT_TRUE(s_.WaitForText("Please Enter A Keyword : "));
    Keys(std::string(c.keyword) + kEnter);
    if (c.names.empty()) {
      EXPECT_NE(s_.Row(17).find("Sorry No Users Found"), std::string::npos) << s_.ScreenText();
      EXPECT_EQ(PageNames(s_.Grid(), false),
                (std::vector<std::string>{"Sorry No Users Found", "Press Any Key to Continue"}));
      s_.Send("x");
    } else {
      EXPECT_EQ(PageNames(s_.Grid()), c.names) << s_.ScreenText();
      EXPECT_EQ(s_.Row(12).find("Use LEFT And RIGHT"), std::string::npos);
      EXPECT_EQ(Cells(57, 13, 2), "01");
      s_.Send(kEsc);
    }
    ASSERT_TRUE(MainScreen()) << s_.ScreenText();
  }
  // E looks for the whole name only.
  s_.Send("e");
  ASSERT_TRUE(s_.WaitForText("Please Enter Name To Edit : "));
  Keys(std::string("smith") + kEnter);
  EXPECT_NE(s_.Row(3).find("User NOT Found"), std::string::npos) << s_.ScreenText();
  s_.Send("x");
  ASSERT_TRUE(MainScreen()) << s_.ScreenText();
  s_.Send("q");
  EXPECT_EQ(s_.WaitExit(), 0);
  EXPECT_EQ(ReadFile(dir_ / "USERS.BBS"), original_);
  const std::vector<std::string> want = {" ALEX MORGAN Loaded Tamlex", " Tamlex Closes Down"};
  EXPECT_EQ(LogEvents(dir_ / "TAMLEX.LOG"), want);
}

}  // namespace
}  // namespace local_e2e
