// A damaged USERS.BBS in a local run: overlong length bytes and a cut-off last
// record are shown without harm, and nothing that was not edited is rewritten.
#include "local_fixture.h"

namespace local_e2e {
namespace {

TEST_F(LocalRun, DamagedRecordsAreListedOpenedAndLeftAsTheyWere) {
  std::string damaged = original_;
  damaged[2 * kRecordSize + 0] = static_cast<char>(200);   // record 3: name length past its width
  damaged[4 * kRecordSize + 36] = static_cast<char>(255);  // record 5: location length
  damaged += std::string(300, '\xff');                     // a cut-off record at the end
  {
    std::ofstream out(dir_ / "USERS.BBS", std::ios::binary | std::ios::trunc);
    out << damaged;
  }
  ASSERT_TRUE(LogOn("")) << s_.ScreenText();

  struct Pick {
    int downs;           // from the top of the first page
    int col, row;        // the damaged field on the form
    const char* starts;  // its text begins as stored
  } picks[] = {{2, 14, 5, "John Smith"}, {4, 14, 7, "Manchester"}};
  for (const Pick& p : picks) {
    SCOPED_TRACE(p.starts);
    Keys("l");
    // The cut-off record is no user: 36 whole records make five pages.
    EXPECT_EQ(Cells(57, 13, 2), "05") << s_.ScreenText();
    Keys(Times(kDown, p.downs));
    s_.Send(kEnter);
    ASSERT_TRUE(s_.WaitForText("User's Full Name") && s_.WaitQuiet()) << s_.ScreenText();
    EXPECT_EQ(Cells(p.col, p.row, static_cast<int>(std::string(p.starts).size())), p.starts) << s_.ScreenText();
    Keys(kEsc);
    ASSERT_NE(s_.ScreenText().find("Exit Editor"), std::string::npos) << s_.ScreenText();
    s_.Send("y");
    ASSERT_TRUE(MainScreen()) << s_.ScreenText();
  }
  s_.Send("q");
  EXPECT_EQ(s_.WaitExit(), 0);
  EXPECT_EQ(FirstDifference(ReadFile(dir_ / "USERS.BBS"), damaged), std::string::npos);
}

}  // namespace
}  // namespace local_e2e
