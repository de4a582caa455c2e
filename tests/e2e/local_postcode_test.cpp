// The postcode lookup opened with F5 from the form of a local run: districts
// of the shipped postcode file are found whatever their case, others are not.
#include <fstream>

#include "local_fixture.h"

namespace local_e2e {
namespace {

struct District {
  std::string code, town, county;
};

// A counted string of width w at raw.
std::string Counted(const char* raw, size_t width) {
  size_t length = static_cast<unsigned char>(raw[0]);
  return std::string(raw + 1, length > width ? width : length);
}

// The districts of the demo's PostCode.DAT that the prompt's three characters
// can name, in file order.
std::vector<District> ShippedDistricts(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<District> out;
  char raw[59];
  while (in.read(raw, sizeof raw)) {
    District d{Counted(raw, 6), Counted(raw + 7, 20), Counted(raw + 28, 30)};
    if (d.code.size() <= 3) out.push_back(d);
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const District* Find(const std::vector<District>& all, const std::string& code) {
  for (const District& d : all)
    if (d.code == code) return &d;
  return nullptr;
}

TEST_F(LocalRun, PostcodeLookupShowsTownAndCountyOrNotFound) {
  const std::vector<District> all = ShippedDistricts(dir_ / "PostCode.DAT");
  ASSERT_GT(all.size(), 10u);
  // The first and last districts of the file the prompt can name, one of a big
  // group, one of the small J group and one whose town is long; then a code
  // missing from its group, a letter with no group at all and a first character
  // that is no letter.
  std::vector<District> found = {all.front(), all.back()};
  for (const char* code : {"B1", "JE2", "TN1"}) {
    const District* d = Find(all, code);
    ASSERT_NE(d, nullptr) << code;
    found.push_back(*d);
  }
  const std::vector<std::string> missing = {"b99", "q1", "1"};
  for (const std::string& m : missing) ASSERT_EQ(Find(all, m), nullptr);

  ASSERT_TRUE(LogOn("")) << s_.ScreenText();
  ASSERT_TRUE(OpenByName("alex morgan")) << s_.ScreenText();
  const std::string form = Rows(4, 23);
  // A "p" from the local keyboard is no postcode key (only the caller's is).
  Keys("p");
  EXPECT_TRUE(Rows(4, 23) == form) << s_.ScreenText();

  auto ask = [&](const std::string& typed) {
    Keys(kF5);
    ASSERT_NE(s_.Row(11).find("Enter First Part"), std::string::npos) << s_.ScreenText();
    ASSERT_NE(s_.Row(12).find("Of PostCode : "), std::string::npos);
    Keys(typed + kEnter);
  };
  auto back = [&]() {
    Keys("x");
    EXPECT_TRUE(Rows(4, 23) == form) << "form not redrawn:\n" << s_.ScreenText();
  };

  for (const District& d : found) {
    SCOPED_TRACE(d.code);
    ask(Lower(d.code));
    EXPECT_NE(s_.Row(11).find("PostCode : " + d.code), std::string::npos) << s_.ScreenText();
    EXPECT_NE(s_.Row(12).find("Town : " + d.town.substr(0, 15)), std::string::npos) << s_.ScreenText();
    // The county's colon stands right after its label; a long county stops at
    // the box, whose right edge stays.
    EXPECT_NE(s_.Row(13).find("County: " + d.county.substr(0, 14)), std::string::npos) << Rows(10, 14);
    for (int row = 11; row <= 13; ++row) EXPECT_EQ(s_.Grid().Char(53, row), U'│') << Rows(10, 14);
    back();
  }
  for (const std::string& m : missing) {
    SCOPED_TRACE(m);
    ask(m);
    EXPECT_NE(s_.Row(11).find("I Am Sorry The"), std::string::npos) << s_.ScreenText();
    EXPECT_NE(s_.Row(12).find("PostCode Is Not"), std::string::npos) << s_.ScreenText();
    EXPECT_NE(s_.Row(13).find("On File =:"), std::string::npos) << s_.ScreenText();
    back();
  }
  // Escape in the prompt goes straight back to the form.
  Keys(kF5);
  ASSERT_NE(s_.Row(11).find("Enter First Part"), std::string::npos) << s_.ScreenText();
  Keys("b" + kEsc);
  EXPECT_TRUE(Rows(4, 23) == form) << s_.ScreenText();

  // Only looked up: nothing counts as changed and nothing reaches the files.
  LeaveAndQuit("Exit Editor");
  EXPECT_EQ(ReadFile(dir_ / "USERS.BBS"), original_);
  const std::vector<std::string> want = {
      " ALEX MORGAN Loaded Tamlex",
      " Tamlex Loads : Alex Morgan's Record",
      " Tamlex Closes Down",
  };
  EXPECT_EQ(LogEvents(dir_ / "TAMLEX.LOG"), want);
}

}  // namespace
}  // namespace local_e2e
