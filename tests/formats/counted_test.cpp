// Counted text: the codec's rule on one field, and the same rule through the
// reader of every counted-string field of every file the program reads.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/counted.h"
#include "formats/config.h"
#include "formats/postcode_dat.h"
#include "formats/users_bbs.h"

using namespace tamlex::base;
using namespace tamlex::formats;

namespace {

using Bytes = std::vector<uint8_t>;

TEST(CountedText, DecodeTakesTheLengthOrTheWidthLessItsPadding) {
  struct {
    const char* label;
    Bytes field;  // length byte and six bytes, nothing behind them
    std::string text;
  } const kCases[] = {
      {"length within the width", {3, 'A', 'B', 'C', 0, 0, 0}, "ABC"},
      {"empty", {0, 'A', 'B', 'C', 0, 0, 0}, ""},
      {"full width, no padding", {6, 'A', 'B', 'C', 'D', 'E', 'F'}, "ABCDEF"},
      {"stale bytes past the length are not text", {2, 'A', 'B', 'C', 'D', 0, 0}, "AB"},
      {"zero bytes inside the length are text", {4, 'A', 0, 'B', 0, 0, 0}, std::string("A\0B\0", 4)},
      {"width + 1", {7, 'A', 'B', 0, 0, 0, 0}, "AB"},
      {"255", {255, 'A', 'B', 'C', 0, 0, 0}, "ABC"},
      {"255 on a full field", {255, 'A', 'B', 'C', 'D', 'E', 'F'}, "ABCDEF"},
      {"255 on a zero field", {255, 0, 0, 0, 0, 0, 0}, ""},
      {"255 keeps zero bytes between texts", {255, 'A', 0, 'B', 0, 0, 0}, std::string("A\0B", 3)},
  };
  for (const auto& c : kCases) EXPECT_EQ(CountedDecode(c.field.data(), 6), c.text) << c.label;
}

TEST(CountedText, EncodeCutsToTheWidthAndZeroesTheRest) {
  struct {
    std::string text;
    Bytes field;  // length byte and six bytes
  } const kCases[] = {
      {"ABC", {3, 'A', 'B', 'C', 0, 0, 0}},
      {"", {0, 0, 0, 0, 0, 0, 0}},
      {"ABCDEF", {6, 'A', 'B', 'C', 'D', 'E', 'F'}},
      {"ABCDEFGH", {6, 'A', 'B', 'C', 'D', 'E', 'F'}},
  };
  for (const auto& c : kCases) {
    Bytes bytes(8, 0xEE);  // stale bytes, and one behind the field that must stay
    CountedEncode(bytes.data(), 6, c.text);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 7), c.field) << c.text;
    EXPECT_EQ(bytes[7], 0xEE) << c.text;
  }
}

// Each counted field's decoded text by the offset of its length byte, as the
// file's own reader decodes the record.
using Decoded = std::map<size_t, std::string>;

Decoded UserFields(const Bytes& raw) {
  UserRecord u;
  UserRecordDecode(raw.data(), u);
  return {{0, u.Name},         {36, u.Location},     {113, u.Address1},       {164, u.Address2},
          {215, u.Address3},   {266, u.Handle},      {302, u.Comment},        {387, u.DataPhone},
          {403, u.HomePhone},  {419, u.CarriedText}, {425, u.LastDateOnline}, {887, u.FirstDate},
          {896, u.BirthDate},  {905, u.SubDate},     {917, u.Forward},        {969, u.Password}};
}

Decoded ConfigFields(const Bytes& raw) {
  ProgramConfig c;
  ConfigDecode(raw.data(), c);
  Decoded out = {{51, c.LogFile}, {102, c.UserFileDir}, {204, c.SysopName}};
  for (size_t i = 0; i < 10; ++i) {
    out[283 + 41 * i] = c.FullEditNames[i];
    out[693 + 41 * i] = c.ConfirmEditNames[i];
  }
  return out;
}

Decoded PostcodeFields(const Bytes& raw) {
  uint8_t record[kPostcodeRecordSize];
  std::memcpy(record, raw.data(), sizeof record);
  const PostcodeRecord p = PostcodeDecode(record);
  return {{0, p.district}, {7, p.town}, {28, p.county}};
}

struct File {
  const char* name;
  size_t recordSize;
  Decoded (*decode)(const Bytes& raw);
};
const File kUsersBbs = {"USERS.BBS", kUserRecordSize, UserFields};
const File kTamlexCfg = {"Tamlex.CFG", kConfigSize, ConfigFields};
const File kPostcodeDat = {"PostCode.DAT", kPostcodeRecordSize, PostcodeFields};

struct Field {
  const File* file;
  std::string name;
  size_t offset;  // of the length byte
  size_t width;
};

// Every counted string of every file the program reads, from the files' layouts.
std::vector<Field> AllCountedFields() {
  std::vector<Field> fields = {
      {&kUsersBbs, "Name", 0, 35},           {&kUsersBbs, "Location", 36, 25},
      {&kUsersBbs, "Address1", 113, 50},     {&kUsersBbs, "Address2", 164, 50},
      {&kUsersBbs, "Address3", 215, 50},     {&kUsersBbs, "Handle", 266, 35},
      {&kUsersBbs, "Comment", 302, 80},      {&kUsersBbs, "DataPhone", 387, 15},
      {&kUsersBbs, "HomePhone", 403, 15},    {&kUsersBbs, "CarriedText", 419, 5},
      {&kUsersBbs, "LastDateOnline", 425, 8}, {&kUsersBbs, "FirstDate", 887, 8},
      {&kUsersBbs, "BirthDate", 896, 8},     {&kUsersBbs, "SubDate", 905, 8},
      {&kUsersBbs, "Forward", 917, 35},      {&kUsersBbs, "Password", 969, 15},
      {&kTamlexCfg, "LogFile", 51, 50},      {&kTamlexCfg, "UserFileDir", 102, 50},
      {&kTamlexCfg, "SysopName", 204, 50},
      {&kPostcodeDat, "district", 0, 6},     {&kPostcodeDat, "town", 7, 20},
      {&kPostcodeDat, "county", 28, 30},
  };
  for (size_t i = 0; i < 10; ++i) {
    fields.push_back({&kTamlexCfg, "FullEditNames[" + std::to_string(i) + "]", 283 + 41 * i, 40});
    fields.push_back({&kTamlexCfg, "ConfirmEditNames[" + std::to_string(i) + "]", 693 + 41 * i, 40});
  }
  return fields;
}

// A length byte past the field's width, with zero padding behind the real text:
// every reader gives the text, never the padding or the bytes after the field.
TEST(CountedText, DamagedLengthByteInEveryFieldOfEveryFile) {
  for (const Field& f : AllCountedFields()) {
    const std::string texts[] = {"Ab1", std::string(f.width, 'w')};
    for (const std::string& text : texts) {
      for (const size_t length : {size_t{255}, f.width + 1}) {
        SCOPED_TRACE(std::string(f.file->name) + " " + f.name + ", length byte " + std::to_string(length) +
                     ", " + std::to_string(text.size()) + " characters");
        Bytes raw(f.file->recordSize, 0);
        raw[f.offset] = static_cast<uint8_t>(length);
        std::memcpy(&raw[f.offset + 1], text.data(), text.size());
        const size_t behind = f.offset + 1 + f.width;
        if (behind < raw.size()) raw[behind] = 'Z';  // must not be taken into the text
        const Decoded decoded = f.file->decode(raw);
        ASSERT_EQ(decoded.count(f.offset), 1u);
        EXPECT_EQ(decoded.at(f.offset), text);
      }
    }
  }
}

}  // namespace
