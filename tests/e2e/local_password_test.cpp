// How a new password shows on the sysop's screen under the show setting of
// the configuration: echoed and then on the form, or masked and kept hidden.
#include "local_fixture.h"

namespace local_e2e {
namespace {

constexpr size_t kPasswordCrc = 383;
constexpr int kJaneDoe = 2;

struct ShowCase {
  const char* settings;
  const char* echo;        // what the input row shows while typing
  const char* afterwards;  // field 4 once the password is taken
};

void PrintTo(const ShowCase& c, std::ostream* os) { *os << c.settings; }

class LocalPasswordShow : public LocalRun, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(LocalPasswordShow, NewPasswordShowsOnlyWhereTheConfigurationAllows) {
  const ShowCase& c = GetParam();
  Configure(c.settings);
  ASSERT_TRUE(LogOn("")) << s_.ScreenText();
  ASSERT_TRUE(OpenByName("jane doe")) << s_.ScreenText();
  EXPECT_EQ(FieldText(14, 8, 15), "Not Visible");
  Keys(Times(kDown, 3) + kEnter);
  Keys("y");
  Keys("Abcd9");
  EXPECT_EQ(Cells(15, 8, 5), c.echo) << Rows(7, 9);
  Keys(kEnter);
  EXPECT_EQ(FieldText(14, 8, 15), c.afterwards) << Rows(7, 9);
  LeaveAndQuit("Save Changes?");
  const std::string rec = Record(ReadFile(dir_ / "USERS.BBS"), kJaneDoe);
  EXPECT_EQ(U32At(rec, kPasswordCrc), JamCrc("ABCD9"));
}

INSTANTIATE_TEST_SUITE_P(ShowSettings, LocalPasswordShow,
                         ::testing::Values(ShowCase{"ShowPasswordLocal=yes", "Abcd9", "Abcd9"},
                                           ShowCase{"ShowPasswordLocal=no ShowPasswordRemote=yes", "*****",
                                                    "Not Visible"}));

}  // namespace
}  // namespace local_e2e
