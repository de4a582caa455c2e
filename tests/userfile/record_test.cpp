// Record layout: a whole save keeps every byte the program does not own and
// writes the rest in its file encoding; a save of an edit rewrites only the
// members the edit changed; random records change only where the encoding
// normalises (string padding and length, Sex, CombinedScanOnly).
#include <functional>
#include <random>

#include "userfile_fixture.h"

namespace {

struct Span {
  int offset, width;
};

// The counted strings a save rewrites: offset of the length byte, characters.
constexpr Span kWrittenStrings[] = {
    {0, 35},   {36, 25},  {113, 50}, {164, 50}, {215, 50}, {266, 35}, {302, 80}, {387, 15},
    {403, 15}, {419, 5},  {425, 8},  {887, 8},  {896, 8},  {905, 8},  {917, 35},
};

// What a load and save without edits must leave of record r.
RawRecord Normalised(const RawRecord& r) {
  RawRecord e = r;
  for (const Span& s : kWrittenStrings) {
    // A length byte past the width takes the width's text less the zero
    // padding it ran into.
    int len = r[s.offset];
    if (len > s.width) {
      len = s.width;
      while (len > 0 && r[s.offset + len] == 0) --len;
    }
    e[s.offset] = static_cast<uint8_t>(len);
    for (int i = len; i < s.width; ++i) e[s.offset + 1 + i] = 0;
  }
  e[961] = (r[961] == 1 || r[961] == 2) ? r[961] : 0;
  e[968] = r[968] == 1 ? 1 : 2;
  return e;
}

// Offsets where two records differ, for a readable failure.
std::string Differences(const RawRecord& got, const RawRecord& want) {
  std::string out;
  for (int i = 0; i < kUserRecordSize; ++i) {
    if (got[i] != want[i]) out += std::to_string(i) + " ";
  }
  return out;
}

struct RoundTripCase {
  const char* label;
  std::function<void(RawRecord&)> setUp;
  std::function<void(const UserRecord&)> check;
};

const RoundTripCase kRoundTrips[] = {
    {"sex 0 undetermined, CombinedScanOnly 0 reads as no",
     [](RawRecord& r) { r[961] = 0; r[968] = 0; },
     [](const UserRecord& u) { EXPECT_EQ(u.Sex, 'U'); EXPECT_FALSE(u.CombinedScanOnly); }},
    {"sex 1 male, CombinedScanOnly 1 yes",
     [](RawRecord& r) { r[961] = 1; r[968] = 1; },
     [](const UserRecord& u) { EXPECT_EQ(u.Sex, 'M'); EXPECT_TRUE(u.CombinedScanOnly); }},
    {"sex 2 female, CombinedScanOnly 2 no",
     [](RawRecord& r) { r[961] = 2; r[968] = 2; },
     [](const UserRecord& u) { EXPECT_EQ(u.Sex, 'F'); EXPECT_FALSE(u.CombinedScanOnly); }},
    {"sex 7 undetermined",
     [](RawRecord& r) { r[961] = 7; },
     [](const UserRecord& u) { EXPECT_EQ(u.Sex, 'U'); }},
    {"flag byte 0x81 gives flags 1 and 8",
     [](RawRecord& r) { r[436] = 0x81; r[437] = 0; r[438] = 0xFF; r[439] = 0x10; },
     [](const UserRecord& u) {
       EXPECT_EQ(std::string(u.FlagsA, 8), "X------X");
       EXPECT_EQ(std::string(u.FlagsB, 8), "--------");
       EXPECT_EQ(std::string(u.FlagsC, 8), "XXXXXXXX");
       EXPECT_EQ(std::string(u.FlagsD, 8), "----X---");
     }},
    {"Attributes1 0x10 is never-delete only, Attributes2 0x02 is AVATAR only",
     [](RawRecord& r) { r[434] = 0x10; r[435] = 0x02; },
     [](const UserRecord& u) {
       for (int i = 0; i < 16; ++i) EXPECT_EQ(u.Attributes[i], i == 4 || i == 9) << "bit " << i;
     }},
    {"every attribute bit set",
     [](RawRecord& r) { r[434] = 0xFF; r[435] = 0xFF; },
     [](const UserRecord& u) {
       for (bool b : u.Attributes) EXPECT_TRUE(b);
     }},
    {"counters: 1,000,000, a negative credit, values above 24 bits",
     [](RawRecord& r) {
       r[456] = 0x40; r[457] = 0x42; r[458] = 0x0F; r[459] = 0x00;
       PutU32(r, 440, static_cast<uint32_t>(-250));
       PutU32(r, 444, 0x7F123456u);
       PutU32(r, 476, 0x80000000u);
     },
     [](const UserRecord& u) {
       EXPECT_EQ(u.NumberOfCalls, 1000000);
       EXPECT_EQ(u.Credit, -250);
       EXPECT_EQ(u.Pending, 0x7F123456);
       EXPECT_EQ(u.TodaysK, INT32_MIN);
     }},
    {"damaged length bytes take at most the field's width, without its zero padding",
     [](RawRecord& r) { r[0] = 200; r[425] = 9; r[969] = 255; r[419] = 6; },
     [](const UserRecord& u) {
       EXPECT_EQ(u.Name.size(), 8u);  // the stored name, not the zeros after it
       EXPECT_EQ(u.Name.find('\0'), std::string::npos);
       EXPECT_EQ(u.LastDateOnline.size(), 8u);
       EXPECT_EQ(u.Password.size(), 15u);
       EXPECT_EQ(u.CarriedText.size(), 5u);
     }},
    {"short LastDateOnline with stale padding",
     [](RawRecord& r) { r[425] = 0; r[434] = 0x5A; },
     [](const UserRecord& u) { EXPECT_EQ(u.LastDateOnline, ""); EXPECT_EQ(u.Attributes[1], true); }},
    {"CarriedNumber keeps its low bytes, protocol 0 is the default",
     [](RawRecord& r) { PutU32(r, 962, 0xA1B2C3D4u); r[957] = 0; },
     [](const UserRecord& u) { EXPECT_EQ(u.CarriedNumber, 0xC3D4); EXPECT_EQ(u.Protocol, 0); }},
};

TEST_F(UserFileTest, LoadThenSaveWholeNormalisesAndAsAnEditKeepsEveryByte) {
  for (const RoundTripCase& c : kRoundTrips) {
    SCOPED_TRACE(c.label);
    RawRecord r = MakeRecord("Jane Doe", 50, 3);
    c.setUp(r);
    const RawRecord before = MakeRecord("Before", 1, 1), after = MakeRecord("After", 2, 2);
    WriteFile({before, r, after});
    UserRecord u;
    LoadUser(2, u);
    c.check(u);
    // Saved whole: in the file encoding. Saved as an edit that changed
    // nothing: every byte as it was stored.
    for (const UserRecord* loaded : {static_cast<const UserRecord*>(nullptr), static_cast<const UserRecord*>(&u)}) {
      SCOPED_TRACE(loaded ? "with the loaded record" : "whole");
      WriteFile({before, r, after});
      ASSERT_EQ(SaveUser(u, 2, loaded), kDosOk);
      EXPECT_EQ(Differences(ReadRecord(2), loaded ? r : Normalised(r)), "");
      EXPECT_EQ(ReadRecord(1), before);
      EXPECT_EQ(ReadRecord(3), after);
      EXPECT_EQ(ReadFile().size(), 3u * kUserRecordSize);
    }
  }
}

TEST_F(UserFileTest, EditedFieldsLandAtTheirOffsetsInFileEncoding) {
  RawRecord r = MakeRecord("Jane Doe", 50, 5);
  PutCounted(r, 969, 15, "oldpass");
  WriteFile({r});
  UserRecord u;
  LoadUser(1, u);
  const UserRecord loaded = u;
  u.Name = "Bob";
  u.Comment = std::string(81, 'c');  // wider than the file field: cut to 80
  u.LastDateOnline = "";
  u.Credit = -1;
  u.UploadsK = 16777216;
  u.Security = 65535;
  u.Sex = 'F';
  u.CombinedScanOnly = false;
  for (bool& b : u.Attributes) b = false;
  u.Attributes[9] = true;  // toggle 5, AVATAR graphics
  std::copy_n("X-X-----", 8, u.FlagsB);
  u.CarriedNumber = 0x1234;
  u.Protocol = 'Z';
  u.PasswordCrc = 0x11223344u;
  u.Password = "newpass";  // the plain password is never written

  RawRecord want = r;
  PutCounted(want, 0, 35, "Bob");
  PutCounted(want, 302, 80, std::string(80, 'c'));
  PutCounted(want, 425, 8, "");
  PutU32(want, 440, 0xFFFFFFFFu);
  PutU32(want, 468, 16777216u);
  PutU16(want, 450, 65535);
  want[961] = 2;
  want[434] = 0;
  want[435] = 0x02;
  want[437] = 0x05;
  want[962] = 0x34;
  want[963] = 0x12;
  want[957] = 'Z';
  PutU32(want, 383, 0x11223344u);
  // As an edit of the loaded record, every other byte stays as stored
  // (CombinedScanOnly was no and stays so).
  const RawRecord wantEdit = want;
  // Saved whole, every other string keeps its text but gets zero padding and
  // CombinedScanOnly is written as no.
  want[968] = 2;
  for (const Span& s : kWrittenStrings) {
    if (s.offset == 0 || s.offset == 302 || s.offset == 425) continue;
    // A length byte past the width takes the width's text less the zero
    // padding it ran into.
    int len = r[s.offset];
    if (len > s.width) {
      len = s.width;
      while (len > 0 && r[s.offset + len] == 0) --len;
    }
    want[s.offset] = static_cast<uint8_t>(len);
    for (int i = len; i < s.width; ++i) want[s.offset + 1 + i] = 0;
  }
  ASSERT_NE(r[968], 2);
  for (const UserRecord* base : {static_cast<const UserRecord*>(nullptr), &loaded}) {
    SCOPED_TRACE(base ? "with the loaded record" : "whole");
    WriteFile({r});
    ASSERT_EQ(SaveUser(u, 1, base), kDosOk);
    EXPECT_EQ(Differences(ReadRecord(1), base ? wantEdit : want), "");
  }
}

TEST(UserRecordCodec, RandomRecordsChangeOnlyWhereTheEncodingNormalises) {
  std::mt19937 rng(20261223);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int n = 0; n < 2000; ++n) {
    RawRecord r;
    for (uint8_t& b : r) b = static_cast<uint8_t>(byte(rng));
    UserRecord u;
    UserRecordDecode(r.data(), u);
    RawRecord out = r;
    UserRecordEncode(u, out.data());
    ASSERT_EQ(Differences(out, Normalised(r)), "") << "record " << n;
    // A second pass over the written record changes nothing more.
    UserRecord again;
    UserRecordDecode(out.data(), again);
    RawRecord out2 = out;
    UserRecordEncode(again, out2.data());
    ASSERT_EQ(out2, out) << "record " << n;
  }
}

}  // namespace
