// The postcode source reader behind mkpostcode: sources it must refuse (with the
// line number) and the shipped source, which must build and keep its groups.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "postcode_source.h"

namespace {

TEST(PostcodeSourceTest, RefusesWhatItCannotEncode) {
  struct Case {
    const char* source;
    const char* lineAndFault;  // the start of the message
  } cases[] = {
      {"AB1,Aberdeen\n", "line 1: expected"},
      {"AB1,Aberdeen,Aberdeenshire,Scotland\n", "line 1: expected"},
      {"# header\n\nAB1,Aberdeen,Aberdeenshire\nAB10,Aberdeen,Aberdeenshire\n", "line 4: district longer"},
      {"AB1,Aberdeenaberdeenaberd,Aberdeenshire\n", "line 1: post town"},
      {"AB1,Aberdeen,Aberdeenshireaberdeenshireaberde\n", "line 1: county"},
      {"B1,Birmingham,West Midlands\nAB1,Aberdeen,Aberdeenshire\n", "line 2: group A after group B"},
      {"AB1,Aberdeen,Aberdeenshire\nB1,Birmingham,West Midlands\nAL1,St Albans,Herts\n", "line 3: group A"},
      {"1AB,Aberdeen,Aberdeenshire\n", "line 1: district must start"},
      {",Aberdeen,Aberdeenshire\n", "line 1: district must start"},
      {"A 1,Aberdeen,Aberdeenshire\n", "line 1: district holds"},
      {"AB1,,Aberdeenshire\n", "line 1: empty"},
      {"AB1,Ab\xC3\xA9rdeen,Aberdeenshire\n", "line 1: characters"},
      {"AB1,Aberdeen,Aberdeenshire\nab1,Aberdeen,Aberdeenshire\n", "line 2: district ab1 given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<PostcodeRecord> records;
    std::string error;
    EXPECT_FALSE(PostcodeSourceParse(c.source, records, error));
    EXPECT_EQ(error.rfind(c.lineAndFault, 0), 0u) << error;
  }
}

TEST(PostcodeSourceTest, AcceptsCrLfCommentsAndBlanks) {
  std::vector<PostcodeRecord> records;
  std::string error;
  ASSERT_TRUE(PostcodeSourceParse("# c\r\n\r\nAB1, Aberdeen ,Aberdeenshire\r\nB1,Birmingham,West Midlands",
                                  records, error))
      << error;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].town, "Aberdeen");
  EXPECT_EQ(records[1].county, "West Midlands");
  EXPECT_EQ(PostcodeSourceImage(records).size(), 2u * kPostcodeRecordSize);
}

TEST(PostcodeSourceTest, ShippedSourceBuilds) {
  std::ifstream in(std::string(TAMLEX_SOURCE_DIR) + "/data/postcodes.csv", std::ios::binary);
  ASSERT_TRUE(in);
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<PostcodeRecord> records;
  std::string error;
  ASSERT_TRUE(PostcodeSourceParse(text.str(), records, error)) << error;
  int letters = 0;
  char last = 0;
  for (const PostcodeRecord& r : records) {
    if (r.district[0] != last) ++letters;
    last = r.district[0];
  }
  EXPECT_GE(letters, 20);  // most letters have a group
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
  } cases[] = {{"B1,Birmingham,West Midlands\nAB1,Aberdeen,Aberdeenshire\n", false},
               {"AB1,Aberdeen,Aberdeenshire\nB1,Birmingham,West Midlands\n", true}};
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
      EXPECT_NE(message.str().find("line 2: group A after group B"), std::string::npos) << message.str();
      EXPECT_FALSE(out.is_open());
    }
  }
}

}  // namespace
