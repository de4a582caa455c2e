// The postcode lookup against small postcode files written for each test: the
// prompt box, a found district with its centred lines, the not-found lines, the
// group chosen by the first character, the end of the file and a missing file;
// then the shipped file, every district of it, and the demo users' districts.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fields/postcode.h"
#include "fields_fixture.h"
#include "postcode_source.h"
#include "userfile/userfile.h"

using namespace tamlex::userfile;

namespace {

int gRedraws = 0;
// Stands in for the form's redraw; counts how often the lookup ends with it.
void CountRedraw() { ++gRedraws; }

// A grouped file: record 0 is a non-letter district that only a search starting
// at record 0 could find.
const std::vector<PostcodeRecord> kGrouped = {
    {"1", "Nowhere", "Nowhere"},
    {"AB1", "Aberdeen", "Aberdeenshire"},
    {"B1", "Birmingham", "West Midlands"},
    {"B15", "Birmingham", "West Midlands"},
    {"BA1", "Bath", "Avon"},
    {"G1", "Kingston upon Thames", "Surrey"},
    {"ZE1", "Lerwick", "Shetland"},
};

class PostcodeTest : public FieldsTest {
 protected:
  void SetUp() override {
    FieldsTest::SetUp();
    gRedraws = 0;
    path_ = ::testing::TempDir() + "PostCode_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".DAT";
    std::remove(path_.c_str());
  }
  void TearDown() override { std::remove(path_.c_str()); }

  // Writes the records (and any extra bytes) as the test's postcode file and binds it.
  void WriteFile(const std::vector<PostcodeRecord>& records, const std::string& extra = "") {
    std::ofstream out(path_, std::ios::binary);
    const std::string image = PostcodeSourceImage(records) + extra;
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    out.close();
    PostcodeBind(path_, CountRedraw);
  }
  // Runs one lookup and expects it to end through the redraw, without a halt.
  void Lookup(const std::string& keys) {
    KeyboardScript(keys);
    EXPECT_EQ(RunUntilHalt([] { PostcodeLookup(); }), -1);
    EXPECT_EQ(gRedraws, 1);
    EXPECT_EQ(KeyboardScriptLeft(), 0u);
  }
  // The box's inner row, columns 31 to 52.
  static std::string Inner(int row) { return Cells(31, row, 22); }
  void ExpectNotFound() {
    EXPECT_EQ(Inner(11), "    I Am Sorry The    ");
    EXPECT_EQ(Inner(12), "   PostCode Is Not    ");
    EXPECT_EQ(Inner(13), "     On File =:\xAA(     ");
  }

  std::string path_;
};

TEST_F(PostcodeTest, DrawsBoxAndPrompt) {
  WriteFile(kGrouped);
  KeyboardScript("b");
  EXPECT_THROW(PostcodeLookup(), KeysExhausted);
  EXPECT_EQ(Cells(30, 10, 24), "\xDA" + std::string(22, '\xC4') + "\xBF");
  EXPECT_EQ(Cells(30, 11, 24), "\xB3  Enter First Part    \xB3");
  EXPECT_EQ(Cells(30, 12, 24), "\xB3 Of PostCode : b\xB0\xB0    \xB3");
  EXPECT_EQ(Cells(30, 13, 24), "\xB3" + std::string(22, ' ') + "\xB3");
  EXPECT_EQ(Cells(30, 14, 24), "\xC0" + std::string(22, '\xC4') + "\xD9");
  EXPECT_EQ(Foreground(30, 10), 13);
  EXPECT_EQ(Foreground(32, 11), 14);
  EXPECT_EQ(Foreground(46, 12), 14);  // typed
  EXPECT_EQ(Foreground(47, 12), 14);  // the prompt's own fill
}

TEST_F(PostcodeTest, FindsLowerCaseTyping) {
  WriteFile(kGrouped);
  Lookup("b1\rx");
  // "PostCode : B1" is 13 long: (22 - 13) / 2 = 4; "Town : Birmingham" 17: 1;
  // "County : West Midlands" counts as 20: 0.
  EXPECT_EQ(Inner(11), "    PostCode : B1     ");
  EXPECT_EQ(Inner(12), " Town : Birmingham    ");
  EXPECT_EQ(Inner(13), "County: West Midlands ");
  EXPECT_EQ(Foreground(35, 11), 10);
  EXPECT_EQ(Foreground(44, 11), 14);
  EXPECT_EQ(Foreground(46, 11), 11);
  EXPECT_EQ(Foreground(32, 12), 10);
  EXPECT_EQ(Foreground(37, 12), 14);
  EXPECT_EQ(Foreground(39, 12), 11);
  EXPECT_EQ(Foreground(31, 13), 10);
  EXPECT_EQ(Foreground(37, 13), 14);
  EXPECT_EQ(Foreground(39, 13), 11);
}

TEST_F(PostcodeTest, CentresTwoCharDistrictAndLongTown) {
  WriteFile(kGrouped);
  Lookup("G1\r ");
  EXPECT_EQ(Cells(31, 11, 6), "    Po");
  EXPECT_EQ(Cells(35, 11, 8), "PostCode");
  // The town stops at the box's inner edge; the frame stays.
  EXPECT_EQ(Cells(30, 12, 24), "\xB3Town : Kingston upon T\xB3");
}

// Towns and counties as long as their fields stop at the box's inner edge
// (column 52) and leave its frame and the form beside it alone.
TEST_F(PostcodeTest, LongTownsAndCountiesAreCutAtTheBox) {
  struct Case {
    PostcodeRecord record;
    std::string town, county;  // rows 12 and 13 inside the box
  };
  const Case kCases[] = {
      {{"BS1", "Bristol", "City of Bristol Unitary Author"}, "   Town : Bristol     ", "County: City of Bristo"},
      {{"BS1", "Bristolbristolbristo", std::string(30, 'C')}, "Town : Bristolbristolb", "County: " + std::string(14, 'C')},
      {{"BS1", "Bath", "Avon"}, "    Town : Bath       ", "   County: Avon       "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.record.county);
    ScreenClearWindow();
    for (int row = 10; row <= 14; ++row) ConsoleWriteAt(54, row, "Last Msg Group");
    gRedraws = 0;
    WriteFile({c.record});
    Lookup("bs1\r ");
    EXPECT_EQ(Inner(12), c.town);
    EXPECT_EQ(Inner(13), c.county);
    for (int row = 11; row <= 13; ++row) EXPECT_EQ(Cells(53, row, 15), "\xB3Last Msg Group") << row;
  }
}

// A damaged file's control bytes are shown as '?': a line feed in a town cannot
// draw below the box, nor an escape reach the screen as a command.
TEST_F(PostcodeTest, ControlBytesInARecordStayInTheBox) {
  WriteFile({{"B1", "Bir\nming\x1b[2J", "West\rMid\x07"}});
  Lookup("b1\rx");
  // Each control byte shows as its glyph in its one cell, and none acts.
  EXPECT_EQ(Inner(12), "Town : Bir\nming\x1b[2J   ");
  EXPECT_EQ(Inner(13), " County: West\rMid\x07    ");
  EXPECT_EQ(ScreenMutable().bells, 0);
  for (int row : {9, 15}) EXPECT_EQ(ScreenRowText(row), std::string(80, ' ')) << row;
}

TEST_F(PostcodeTest, NotFoundCases) {
  struct Case {
    const char* keys;
    const char* why;
  } cases[] = {
      {"b9\rx", "not in its group"},
      {"b\rx", "a group letter alone is not a district"},
      {"1\rx", "a non-letter searches the Z group, not record 0"},
      {"zz9\rx", "the last group ends at the end of the file"},
      {"j\rx", "no J group: starts at record 0, which is not a J district"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SetUp();
    WriteFile(kGrouped);
    Lookup(c.keys);
    ExpectNotFound();
  }
}

// A letter without a group starts at record 0; with no Z group a non-letter does too.
TEST_F(PostcodeTest, MissingGroupStartsAtRecordZero) {
  WriteFile({{"1", "Nowhere", "Nowhere"}, {"AB1", "Aberdeen", "Aberdeenshire"}});
  Lookup("1\rx");
  EXPECT_EQ(Cells(31, 12, 14), "   Town : Nowh");  // "Town : Nowhere" is 14 long: (20 - 14) / 2 = 3
}

// The search ends where the key's group ends: a district filed out of its group
// is not reached.
TEST_F(PostcodeTest, SearchEndsWithItsGroup) {
  WriteFile({{"A1", "Alpha", "Alphashire"}, {"B1", "Beta", "Betashire"}, {"A2", "Gamma", "Gammashire"}});
  Lookup("a2\rx");
  ExpectNotFound();
}

// A cut-off last record is not read as a district, and the search still ends.
TEST_F(PostcodeTest, CutOffLastRecordEndsSearch) {
  WriteFile(kGrouped, std::string("\x03ZE2", 4));
  Lookup("ze2\rx");
  ExpectNotFound();
}

TEST_F(PostcodeTest, EscapeOrEmptySkipsFile) {
  for (const char* keys : {"\x1b", "\r", "a\x1b", " \r"}) {
    SCOPED_TRACE(keys);
    SetUp();
    PostcodeBind(path_ + ".absent", CountRedraw);
    Lookup(keys);  // no key is waited for, and no file problem shown
    EXPECT_EQ(Inner(11), "  Enter First Part    ");
  }
}

TEST_F(PostcodeTest, FileProblemShowsNoticeAndReturns) {
  struct Case {
    std::string path;
    const char* second;
  } cases[] = {
      {path_ + ".absent", "      missing         "},
      {::testing::TempDir(), "     unreadable       "},  // a directory opens but cannot be read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SetUp();
    PostcodeBind(c.path, CountRedraw);
    Lookup("b1\rx");
    EXPECT_EQ(Inner(11), "  PostCode.DAT is     ");
    EXPECT_EQ(Inner(12), c.second);
  }
}

// The records of a postcode file, decoded.
std::vector<PostcodeRecord> ReadRecords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<PostcodeRecord> records;
  uint8_t raw[kPostcodeRecordSize];
  while (in.read(reinterpret_cast<char*>(raw), sizeof raw)) records.push_back(PostcodeDecode(raw));
  return records;
}

// True when row shows label + value as a whole value (not the start of a longer one).
bool RowShows(int row, const std::string& labelAndValue) {
  const std::string text = ScreenRowText(row);
  const size_t at = text.find(labelAndValue);
  if (at == std::string::npos) return false;
  const size_t after = at + labelAndValue.size();
  return after == text.size() || !std::isalnum(static_cast<unsigned char>(text[after]));
}

const std::string kShippedFile = std::string(TAMLEX_BINARY_DIR) + "/data/PostCode.DAT";

// The file shipped with the demo BBS answers for a district of each shape.
TEST_F(PostcodeTest, ShippedFile) {
  PostcodeBind(kShippedFile, CountRedraw);
  Lookup("sw2\rx");
  EXPECT_EQ(Cells(41, 12, 7), "Lambeth");  // "Town : Lambeth" is 14 long: c = 3, value at 38 + 3
  EXPECT_EQ(Cells(39, 13, 14), "Greater London");
  gRedraws = 0;
  Lookup("W1\rx");  // a blank town in the source: the town is the region
  EXPECT_NE(Cells(31, 12, 22).find("Town : Westminster"), std::string::npos) << Cells(31, 12, 22);
  gRedraws = 0;
  Lookup("ze3\rx");  // the last group
  EXPECT_EQ(Cells(31, 13, 23), "County: Shetland Islan\xB3");  // cut at the box
}

// Every district of the shipped file that the prompt can take is found, typed in
// lower case, with its own town and county.
TEST_F(PostcodeTest, ShippedFileFindsEveryDistrictItCanBeAskedFor) {
  const std::vector<PostcodeRecord> records = ReadRecords(kShippedFile);
  size_t asked = 0;
  for (const PostcodeRecord& r : records) {
    if (r.district.size() > kPostcodeLookupLength) continue;
    SCOPED_TRACE(r.district);
    SetUp();
    PostcodeBind(kShippedFile, CountRedraw);
    std::string typed = r.district;
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Lookup(typed + "\rx");
    ++asked;
    EXPECT_TRUE(RowShows(11, "PostCode : " + r.district)) << ScreenRowText(11);
    // The box has room for 15 characters of a town and 14 of a county.
    EXPECT_TRUE(RowShows(12, "Town : " + r.town.substr(0, 15))) << ScreenRowText(12);
    EXPECT_TRUE(RowShows(13, "County: " + r.county.substr(0, 14))) << ScreenRowText(13);
    if (HasFailure()) break;
  }
  EXPECT_GT(asked, 1000u);
}

// Every demo user's postcode (the last two words of Address 3) has its district
// in the demo's PostCode.DAT, so the lookup shows a town for it.
TEST_F(PostcodeTest, DemoUsersLiveInDistrictsOnFile) {
  const std::string demo = std::string(TAMLEX_BINARY_DIR) + "/demo-pristine/";
  std::ifstream in(demo + "USERS.BBS", std::ios::binary);
  ASSERT_TRUE(in);
  size_t users = 0;
  uint8_t raw[kUserRecordSize];
  while (in.read(reinterpret_cast<char*>(raw), sizeof raw)) {
    UserRecord user;
    UserRecordDecode(raw, user);
    SCOPED_TRACE(user.Name + ": " + user.Address3);
    ++users;
    const size_t blank = user.Address3.rfind(' ');
    ASSERT_NE(blank, std::string::npos);
    const size_t before = user.Address3.rfind(' ', blank - 1);
    const std::string district = user.Address3.substr(before == std::string::npos ? 0 : before + 1,
                                                      blank - (before == std::string::npos ? 0 : before + 1));
    ASSERT_LE(district.size(), kPostcodeLookupLength) << district;
    SetUp();
    PostcodeBind(demo + "PostCode.DAT", CountRedraw);
    Lookup(district + "\rx");
    EXPECT_TRUE(RowShows(11, "PostCode : " + district)) << ScreenRowText(11);
    EXPECT_NE(ScreenRowText(12).find("Town : "), std::string::npos) << ScreenRowText(12);
  }
  EXPECT_GT(users, 30u);
}

TEST_F(PostcodeTest, LetterTableFromFile) {
  WriteFile(kGrouped);
  int32_t starts[27];
  std::string reason;
  ASSERT_TRUE(PostcodeLetterTable(path_, starts, reason)) << reason;
  EXPECT_EQ(starts[1], 1);   // A
  EXPECT_EQ(starts[2], 2);   // B (BA1 belongs to the same group)
  EXPECT_EQ(starts[7], 5);   // G
  EXPECT_EQ(starts[10], -1); // J
  EXPECT_EQ(starts[26], 6);  // Z
  EXPECT_FALSE(PostcodeLetterTable(path_ + ".absent", starts, reason));
  EXPECT_NE(reason.find(".absent"), std::string::npos);
}

TEST(PostcodeRecordTest, EncodeDecodeWidths) {
  uint8_t raw[kPostcodeRecordSize];
  std::string reason;
  ASSERT_TRUE(PostcodeEncode({"SW1A", "London", "Greater London"}, raw, reason));
  EXPECT_EQ(raw[0], 4);
  EXPECT_EQ(raw[7], 6);
  EXPECT_EQ(raw[28], 14);
  EXPECT_EQ(raw[5], 0);  // unused part of the district is zero
  const PostcodeRecord back = PostcodeDecode(raw);
  EXPECT_EQ(back.district, "SW1A");
  EXPECT_EQ(back.town, "London");
  EXPECT_EQ(back.county, "Greater London");
  EXPECT_FALSE(PostcodeEncode({"ABCDEFG", "x", "y"}, raw, reason));
  EXPECT_FALSE(PostcodeEncode({"A1", std::string(21, 'x'), "y"}, raw, reason));
  EXPECT_FALSE(PostcodeEncode({"A1", "x", std::string(31, 'y')}, raw, reason));
}

}  // namespace
