// The form: texts filled from a record, what the drawing writes where, the
// help line and the cursor position.
#include <string>

#include "editor_fixture.h"
#include "door/console/console_testing.h"
#include "editor/editor_testing.h"

namespace edtest {
namespace {

using FormTest = EditorTest;

// Each row changes one member of a fresh sample record and names the field number whose text must
// follow, so no row depends on the one before it.
TEST_F(FormTest, TextsWhenLoaded) {
  struct Case {
    const char* what;
    void (*edit)(UserRecord&);
    int field;
    const char* text;
  };
  // Numbers are tried at the ends of their range. Credit's lowest value is written as -2147483647
  // - 1 because 2147483648 does not fit an int.
  const Case kCases[] = {
      {"protocol 0", [](UserRecord& r) { r.Protocol = 0; }, 13, "@"},
      {"protocol z", [](UserRecord& r) { r.Protocol = 'z'; }, 13, "Z"},
      {"sex U", [](UserRecord& r) { r.Sex = 'U'; }, 12, "UnKown"},
      {"sex F", [](UserRecord& r) { r.Sex = 'F'; }, 12, "Female"},
      {"negative credit", [](UserRecord& r) { r.Credit = -2147483647 - 1; }, 9, "-2147483648"},
      {"large counter", [](UserRecord& r) { r.NumberOfCalls = 16777216; }, 27, "16777216"},
      {"security", [](UserRecord& r) { r.Security = 65535; }, 5, "65535"},
      {"language", [](UserRecord& r) { r.Language = 255; }, 26, "255"},
      {"empty date", [](UserRecord& r) { r.SubDate = ""; }, 37, ""},
      {"password hidden", [](UserRecord& r) { r.Password = "HUNTER2"; }, 4, "Not Visible"},
  };
  for (const Case& c : kCases) {
    UserRecord r = SampleUser("ANN");
    c.edit(r);
    FillTable(r);
    EXPECT_EQ(EditorMutable().fields[c.field].text, c.text) << c.what;
  }
  UserRecord r = SampleUser("ANN");
  FillTable(r);
  // The toggles have no plain member to compare with, so field 8 is checked against the text
  // builder.
  EXPECT_EQ(EditorMutable().fields[8].text, BuildToggleText(r));
  // Field 4 gets its text while the table is filled, so the record is loaded again after the
  // setting changes.
  EditorSettingsMutable().keepPlainPassword = true;
  FillTable(r);
  EXPECT_EQ(EditorMutable().fields[4].text, "SECRET");
}

// Where the form shows each member with a plain text, and for strings the
// member's width in the file.
struct Shown {
  int field;
  FieldMember member;
  size_t width = 0;
};
using U = UserRecord;
// Fields 4, 8, 12 and 13 are left out: password, toggles, sex and protocol are shown converted,
// not as the member's plain value.
const Shown kShown[] = {
    {1, &U::Name, 35},           {2, &U::Handle, 35},         {3, &U::Location, 25},
    {5, &U::Security},           {6, &U::HomePhone, 15},      {7, &U::DataPhone, 15},
    {9, &U::Credit},             {10, &U::Pending},           {11, &U::Group},
    {14, &U::Forward, 35},       {15, &U::Address1, 50},      {16, &U::Address2, 50},
    {17, &U::Address3, 50},      {18, &U::Comment, 80},       {19, &U::Uploads},
    {20, &U::Downloads},         {21, &U::UploadsK},          {22, &U::DownloadsK},
    {23, &U::TodaysK},           {24, &U::MessagesPosted},    {25, &U::HighestMessageRead},
    {26, &U::Language},          {27, &U::NumberOfCalls},     {28, &U::TimeUsedToday},
    {29, &U::ScreenLength},      {30, &U::LastPwChange},      {31, &U::LastDobCheck},
    {32, &U::LastMsgArea},       {33, &U::LastFileArea},      {34, &U::LastFileGroup},
    {35, &U::LastMessageGroup},  {36, &U::LastDateOnline, 8}, {37, &U::SubDate, 8},
    {38, &U::BirthDate, 8},      {39, &U::FirstDate, 8},
};

// The value naming the field: a full-width marked string, or a number made of
// the field's number (1000 + it where the member holds that much).
std::string NamingText(const Shown& s) {
  if (s.member.text) return Marked(s.field, s.width);
  // Field 27 gives "1027", but field 26, an 8-bit member, gives "26", since 1026 would not fit in
  // a byte.
  return std::to_string(s.member.number8 ? s.field : 1000 + s.field);
}
// The member pointer that is set picks the type to store. Parsing the text from NamingText keeps
// the stored value and the expected text in step.
void PutNamingValue(const Shown& s, UserRecord& r) {
  const std::string text = NamingText(s);
  if (s.member.text) r.*s.member.text = text;
  if (s.member.number32) r.*s.member.number32 = std::stoi(text);
  if (s.member.number16) r.*s.member.number16 = static_cast<uint16_t>(std::stoi(text));
  if (s.member.number8) r.*s.member.number8 = static_cast<uint8_t>(std::stoi(text));
}

// Since each value names its field, two members swapped in the table show up as a wrong number or
// mark, which equal sample values would hide.
TEST_F(FormTest, EveryFieldShowsItsOwnMemberAndAnUnchangedSaveWritesTheSameBytes) {
  UserRecord u = SampleUser("");
  for (const Shown& s : kShown) PutNamingValue(s, u);
  FillTable(u);
  for (const Shown& s : kShown) EXPECT_EQ(EditorMutable().fields[s.field].text, NamingText(s)) << "field " << s.field;

  // The marked user is record 2, so a save to the wrong place would damage the first record and
  // fail the comparison of the whole file.
  WriteUsers({SampleUser("ANN BOHNERT"), u});
  const std::string before = UsersBytes();
  // SaveRecord works from the editor's state, so the record, its number (counted from 1) and the
  // table are set by hand here.
  EditorMutable().record = FileRecord(2);
  EditorMutable().recordNumber = 2;
  FillTable(EditorMutable().record);
  SaveRecord();
  EXPECT_EQ(UsersBytes(), before);
}

TEST_F(FormTest, FirstDrawingShowsTheShortCommentAndTheLineForField8) {
  UserRecord u = SampleUser("JOHN SMITH");
  u.Comment = std::string(60, 'c') + "0123456789";  // 70 characters
  WriteUsers({u});
  UseCallerLine();
  // F1 opens the help screen and the next key closes it, which forces the full redraw. The keys
  // then run out with the editor still open, so Open returns false.
  LocalKeys(F1() + "x");
  EXPECT_FALSE(Open("JOHN SMITH"));
  // After the help screen the comment is drawn in full, running past the
  // right edge onto the next row.
  EXPECT_EQ(Local(14, 22, 67), u.Comment.substr(0, 67));
  // From column 14, 67 of the 70 characters reach column 80, and the last three land in columns 1
  // to 3 of row 23.
  EXPECT_EQ(Local(1, 23, 3), "789");
  EXPECT_EQ(Remote(14, 22, 67), u.Comment.substr(0, 67));
  EXPECT_EQ(Remote(1, 23, 3), "789");
  // Field 8 shows eight line characters in place of its text. They end before column 22, where its
  // cursor waits.
  EXPECT_EQ(Local(14, 12, 9), std::string(8, '\xc4') + " ");
  EXPECT_EQ(Local(14, 5, 10), "JOHN SMITH");
  EXPECT_EQ(Local(71, 17, 8), "05-06-94");
  EXPECT_EQ(Local(44, 16, 1), "1");
  EXPECT_EQ(Local(60, 1, 17), "Press F1 for Help");
  // The caller's text is one character shorter, so the trailing space shows that all 17 cells are
  // written.
  EXPECT_EQ(Remote(60, 1, 17), "Press H for Help ");
  // The postcode and help keys on row 24: function keys for the sysop, the
  // letters a caller's terminal can type.
  EXPECT_EQ(Local(33, 24, 4) + Local(48, 24, 4), "  F5  F1");
  EXPECT_EQ(Remote(33, 24, 4) + Remote(48, 24, 4), "   P   H");
}

TEST_F(FormTest, FirstDrawingCutsTheCommentTo64) {
  UserRecord u = SampleUser("JOHN SMITH");
  u.Comment = std::string(60, 'c') + "0123456789";
  WriteUsers({u});
  UseCallerLine();
  EXPECT_FALSE(Open("JOHN SMITH"));
  // 60 letters and 4 digits make the 64 characters drawn. The three blanks after them fill the row
  // up to column 80.
  EXPECT_EQ(Local(14, 22, 67), std::string(60, 'c') + "0123   ");
  EXPECT_EQ(Remote(14, 22, 67), std::string(60, 'c') + "0123   ");
  EXPECT_EQ(Local(1, 23, 3), "   ");
  // The cut is made in the drawing only; the field keeps all 70 characters, so a save cannot
  // shorten the comment.
  EXPECT_EQ(EditorMutable().fields[18].text, u.Comment);
}

TEST_F(FormTest, HelpLineIsPaddedAndCursorWaitsAfterTheText) {
  FillTable(SampleUser("JOHN SMITH"));
  std::string before = std::string(70, '#');
  // The row is filled with marks first, so the cells that the help line writes can be told from
  // those it leaves alone.
  ConsoleWriteAt(1, 3, before);
  ShowHelpLine(5);
  const std::string help = "Security Level (1 To 65535 Or 0 To Lock User Out)";
  // The help text has 49 characters and is padded with 12 blanks to 61, covering columns 5 to 65.
  // The marks in columns 1 to 4 and from 66 on must survive.
  EXPECT_EQ(Local(5, 3, 61), help + std::string(61 - help.size(), ' '));
  EXPECT_EQ(Local(66, 3, 5), "#####");
  EXPECT_EQ(Local(1, 3, 4), "####");
  EXPECT_EQ(ConsoleMutable().currentForeground, 10);

  struct Case {
    int field, column, row;
  };
  // The cursor column is the field's start plus the length of its text: JOHN SMITH starts at 14
  // and has 10 letters, giving 24, and the security level 100 gives 14 + 3 = 17.
  for (const Case& c : {Case{1, 24, 5}, Case{8, 22, 12}, Case{5, 17, 9}, Case{27, 73, 5},
                        Case{37, 79, 15}}) {
    int column = 0, row = 0;
    FieldCursor(c.field, column, row);
    EXPECT_EQ(column, c.column) << "field " << c.field;
    EXPECT_EQ(row, c.row) << "field " << c.field;
  }
}

}  // namespace
}  // namespace edtest
