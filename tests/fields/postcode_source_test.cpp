// The postcode source reader behind mkpostcode: sources it must refuse (with the
// line number), the columns it takes, the names it cuts, and the shipped source,
// which must build whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "postcode_source.h"

namespace {

// The header the cases below share: the shape of the shipped source.
const std::string kHeader = "postcode,eastings,town,region\n";

TEST(PostcodeSourceTest, RefusesWhatItCannotEncode) {
  struct Case {
    std::string source;
    const char* lineAndFault;  // the start of the message
  } cases[] = {
      {"AB1,1,Aberdeen,Aberdeen City\n", "line 1: header must name"},
      {"# comment\n\npostcode,town,town,region\n", "line 3: header names the column town twice"},
      {"", "line 0: no header"},
      {kHeader + "AB1,1,Aberdeen\n", "line 2: expected 4 fields as in the header, found 3"},
      {kHeader + "AB1,1,Aberdeen,Aberdeen City,Scotland\n", "line 2: expected 4"},
      {kHeader + "AB1,1,\"Aberdeen, Old,Aberdeen City\n", "line 2: quote not closed"},
      {kHeader + "AB1,1,\"Aberdeen\"x,Aberdeen City\n", "line 2: text after a closing quote"},
      {kHeader + "# c\nAB1,1,Aberdeen,Aberdeen City\nABCDEFG,1,Aberdeen,Aberdeen City\n",
       "line 4: district longer than 6"},
      {kHeader + "B1,1,Birmingham,Birmingham\nAB1,1,Aberdeen,Aberdeen City\n", "line 3: group A after group B"},
      {kHeader + "AB1,1,Aberdeen,Aberdeen City\nB1,1,Birmingham,Birmingham\nAL1,1,St Albans,Herts\n",
       "line 4: group A"},
      {kHeader + "1AB,1,Aberdeen,Aberdeen City\n", "line 2: district must start"},
      {kHeader + ",1,Aberdeen,Aberdeen City\n", "line 2: district must start"},
      {kHeader + "A 1,1,Aberdeen,Aberdeen City\n", "line 2: district holds"},
      {kHeader + "AB1,1,Aberdeen,\n", "line 2: empty region"},
      {kHeader + "AB1,1,,\n", "line 2: empty region"},
      {kHeader + "AB1,1,Ab\xC3\xA9rdeen,Aberdeen City\n", "line 2: characters"},
      {kHeader + "AB1,1,Aberdeen,Aberdeen City\nab1,1,Aberdeen,Aberdeen City\n",
       "line 3: district ab1 given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<PostcodeRecord> records;
    PostcodeSourceNotes notes;
    std::string error;
    EXPECT_FALSE(PostcodeSourceParse(c.source, records, notes, error));
    EXPECT_EQ(error.rfind(c.lineAndFault, 0), 0u) << error;
  }
}

// Columns are found by name in any order; quotes, CR LF, comments and blanks;
// a blank town takes the region; long names are cut and noted.
TEST(PostcodeSourceTest, TakesTownOrRegionAndCutsLongNames) {
  const std::string source =
      "# c\r\nRegion,Town,lat,PostCode\r\n\r\n"
      "Aberdeen City, Aberdeen ,57.1,AB1\r\n"
      "Dumfries and Galloway,,55.0,DG1\r\n"
      "\"City of Edinburgh\",\"Morningside, Braid Hill and Swanston\",55.9,EH10\r\n"
      "\"The \"\"Quoted\"\" Region\",Quoted,0,Q1";
  std::vector<PostcodeRecord> records;
  PostcodeSourceNotes notes;
  std::string error;
  ASSERT_TRUE(PostcodeSourceParse(source, records, notes, error)) << error;
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].district, "AB1");
  EXPECT_EQ(records[0].town, "Aberdeen");
  EXPECT_EQ(records[0].county, "Aberdeen City");
  EXPECT_EQ(records[1].town, "Dumfries");  // the region, cut
  EXPECT_EQ(records[1].county, "Dumfries and Galloway");
  EXPECT_EQ(records[2].town, "Morningside, Braid");
  EXPECT_EQ(records[2].county, "City of Edinburgh");
  EXPECT_EQ(records[3].county, "The \"Quoted\" Region");
  EXPECT_EQ(notes.beyondLookup, 1u);  // EH10
  ASSERT_EQ(notes.shortened.size(), 2u);
  EXPECT_EQ(notes.shortened[0], "DG1 town: Dumfries and Galloway -> Dumfries");
  EXPECT_EQ(notes.shortened[1], "EH10 town: Morningside, Braid Hill and Swanston -> Morningside, Braid");
  EXPECT_EQ(PostcodeSourceImage(records).size(), 4u * kPostcodeRecordSize);
}

TEST(PostcodeSourceTest, ShortensNamesAtWordBreaks) {
  struct Case {
    const char* name;
    size_t width;
    const char* cut;
  } cases[] = {
      {"Kingston upon Thames", 20, "Kingston upon Thames"},  // fits
      {"Appleby-in-Westmorland", 20, "Appleby"},            // after a hyphen, "in" dropped
      {"Llanfair-Mathafarn-Eithaf", 20, "Llanfair-Mathafarn"},
      {"Royal Tunbridge Wells", 20, "Royal Tunbridge"},
      {"Dumfries and Galloway", 20, "Dumfries"},      // "and" does not end a name
      {"Wiggenhall St Germans", 20, "Wiggenhall"},    // nor does "St"
      {"Blackburn, Whitburn and Fauldhouse", 20, "Blackburn, Whitburn"},
      {"Abcdefghijklmnopqrstuvwxyz", 20, "Abcdefghijklmnopqrst"},  // no break: cut at the width
      {"Newtown Upper Lower", 7, "Newtown"},          // the break right at the width
      {"And Somewhere Else", 4, "And"},               // a first word is never dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = PostcodeShortenName(c.name, c.width);
    EXPECT_EQ(cut, c.cut);
    EXPECT_LE(cut.size(), c.width);
  }
}

// The shipped source builds whole: every district, in letter groups, every name
// within its field.
TEST(PostcodeSourceTest, ShippedSourceBuilds) {
  std::ifstream in(std::string(TAMLEX_SOURCE_DIR) + "/data/uk-postcode-districts.csv", std::ios::binary);
  ASSERT_TRUE(in);
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<PostcodeRecord> records;
  PostcodeSourceNotes notes;
  std::string error;
  ASSERT_TRUE(PostcodeSourceParse(text.str(), records, notes, error)) << error;
  EXPECT_EQ(records.size(), 2856u);
  size_t lookupable = 0;
  for (const PostcodeRecord& r : records) {
    EXPECT_FALSE(r.town.empty()) << r.district;
    lookupable += r.district.size() <= kPostcodeLookupLength;
  }
  EXPECT_EQ(lookupable + notes.beyondLookup, records.size());
  EXPECT_GT(lookupable, 1000u);
}

}  // namespace

namespace {

// The built tool itself: a refused source gives a non-zero exit, names the line
// on standard error and leaves no output file; a good one writes the records.
TEST(MkpostcodeTest, ExitCodeAndOutput) {
  const std::string dir = ::testing::TempDir();
  const std::string source = dir + "mkpostcode_source.csv";
  const std::string output = dir + "mkpostcode_out.DAT";
  const std::string errors = dir + "mkpostcode_err.txt";
  const std::string tool = std::string(TAMLEX_BINARY_DIR) + "/tools/mkpostcode";
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"postcode,town,region\nB1,,Birmingham\nAB1,Aberdeen,Aberdeen City\n", false},
               {"postcode,town,region\nAB1,Aberdeen,Aberdeen City\nB1,,Birmingham\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::remove(output.c_str());
    std::ofstream(source, std::ios::binary) << c.text;
    const int status = std::system((tool + " " + source + " " + output + " 2>" + errors).c_str());
    std::ifstream err(errors);
    std::ostringstream message;
    message << err.rdbuf();
    std::ifstream out(output, std::ios::binary | std::ios::ate);
    if (c.ok) {
      EXPECT_EQ(status, 0) << message.str();
      EXPECT_EQ(static_cast<long>(out.tellg()), 2L * kPostcodeRecordSize);
    } else {
      EXPECT_NE(status, 0);
      EXPECT_NE(message.str().find("line 3: group A after group B"), std::string::npos) << message.str();
      EXPECT_FALSE(out.is_open());
    }
  }
}

// With a cut list named, the names cut to fit go there and standard output keeps
// to the one summary line that names the list.
TEST(MkpostcodeTest, CutNamesGoToTheListAndTheSummaryStaysOneLine) {
  const std::string dir = ::testing::TempDir();
  const std::string source = dir + "mkpostcode_long.csv";
  const std::string output = dir + "mkpostcode_long.DAT";
  const std::string list = dir + "mkpostcode_cut.txt";
  const std::string said = dir + "mkpostcode_said.txt";
  const std::string tool = std::string(TAMLEX_BINARY_DIR) + "/tools/mkpostcode";
  std::ofstream(source, std::ios::binary) << "postcode,town,region\nCA16,Appleby-in-Westmorland,Westmorland and Furness\n";
  ASSERT_EQ(std::system((tool + " " + source + " " + output + " " + list + " >" + said).c_str()), 0);
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string stdoutText = read(said);
  EXPECT_EQ(std::count(stdoutText.begin(), stdoutText.end(), '\n'), 1) << stdoutText;
  EXPECT_NE(stdoutText.find("1 names cut to fit their fields, listed in " + list), std::string::npos) << stdoutText;
  EXPECT_NE(read(list).find("Appleby-in-Westmorland"), std::string::npos) << read(list);
}

}  // namespace
