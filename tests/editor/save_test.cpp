// Accepting a change (with and without the confirmation box) and saving: the
// record written is the one the form showed, and nothing else in the file moves.
#include <string>
#include <utility>
#include <vector>

#include "editor_fixture.h"
#include "editor/editor_testing.h"

namespace edtest {
namespace {

// Drives the editor through scripted keys, or calls AcceptChange and SaveRecord directly, then
// checks the form's field texts, the log and the bytes of the user file. A change goes into a
// field's text first and reaches the file only when the save is carried out, so several tests
// compare the file before and after. Editor state, settings and gLog are shared, which is why
// loops refill the table, rewrite the users or clear the log where a case depends on them. A
// script that runs out leaves the editor waiting, and its screen can then be examined.
class SaveTest : public EditorTest {
 protected:
  static std::string Downs(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += Down();
    return s;
  }
  static std::string Ups(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += Up();
    return s;
  }
};

TEST_F(SaveTest, ConfirmationBoxIsSizedByTheTexts) {
  struct Case {
    size_t oldLength, newLength;
    int left, right;
  };
  // Two texts of 20 give columns 25 to 55 and a longest text of 70 gives 1 to 79, but 71 or 75
  // falls back to 26 to 54.
  const Case kCases[] = {{75, 10, 26, 54}, {20, 20, 25, 55}, {70, 2, 1, 79}, {71, 71, 26, 54}};
  for (const Case& c : kCases) {
    EXPECT_EQ(ChangeBoxLeft(std::string(c.oldLength, 'o'), std::string(c.newLength, 'n')), c.left)
        << c.oldLength << "/" << c.newLength;
  }
  EditorSettingsMutable().confirmEachChange = true;
  FillTable(SampleUser("JOHN SMITH"));
  for (const Case& c : {kCases[0], kCases[1]}) {
    ScreenReset();
    // The box as it stands while the question waits for its answer.
    KeyboardScript("");
    // The empty script stops AcceptChange at its question, so the box is still on screen for the
    // checks below.
    RunKeys([&] { AcceptChange(3, std::string(c.oldLength, 'o'), std::string(c.newLength, 'n')); });
    EXPECT_EQ(Local(c.left, 10, 1), "\xda");
    EXPECT_EQ(Local(c.right, 10, 1), "\xbf");
    EXPECT_EQ(Local(c.left, 16, 1), "\xc0");
    EXPECT_EQ(Local(c.right, 16, 1), "\xd9");
    EXPECT_EQ(Local(c.left + 1, 16, 1), "\xc4");
    EXPECT_EQ(Local(c.left + 2, 13, 7), "From : ");
    EXPECT_EQ(Local(c.left + 2, 14, 7), "To   : ");
    const std::string ask = "Area You Sure y/N : ";
    // The question is 20 characters long and centred with integer division: 26 + (28 - 20) / 2 and
    // 25 + (30 - 20) / 2 both give column 30. The 15-character title starts at column 32 in both
    // boxes.
    EXPECT_EQ(Local(c.left + (c.right - c.left - 20) / 2, 15, ask.size()), ask);
    EXPECT_EQ(Local(c.left + (c.right - c.left - 15) / 2, 11, 15), "Change Location");
    EXPECT_EQ(EditorMutable().fields[3].text, "Leeds");
  }
  EXPECT_TRUE(gLog.empty());
}

TEST_F(SaveTest, ConfirmationAnswers) {
  struct Case {
    const char* keys;
    const char* text;
    size_t logLines;
  };
  // Enter and Escape both count as no. The q and x are passed over without ending the question, so
  // N and y are what decide, in either case.
  const Case kCases[] = {{"qN", "Leeds", 0}, {"\r", "Leeds", 0}, {"\x1b", "Leeds", 0},
                         {"xy", "York", 1}};
  EditorSettingsMutable().confirmEachChange = true;
  for (const Case& c : kCases) {
    FillTable(SampleUser("JOHN SMITH"));
    gLog.clear();
    KeyboardScript(c.keys);
    AcceptChange(3, "Leeds", "York");
    EXPECT_EQ(EditorMutable().fields[3].text, c.text) << c.keys;
    EXPECT_EQ(gLog.size(), c.logLines) << c.keys;
  }
  // Reads the log left by the last case, so the accepting case must stay at the end of the table.
  EXPECT_EQ(gLog[0], "Location: \"Leeds\" -> \"York\"");
}

TEST_F(SaveTest, NoAnswerStillAsksToSaveOnExit) {
  WriteUsers({SampleUser("JOHN SMITH")});
  EditorSettingsMutable().confirmEachChange = true;
  const std::string before = UsersBytes();
  // From field 1, two Downs reach field 3, Enter opens it, X is typed and Enter ends the edit. The
  // n refuses the change, and Escape then brings up the exit dialog, where the keys run out.
  LocalKeys(Downs(2) + "\rX\rn\x1b");
  EXPECT_FALSE(Open("JOHN SMITH"));
  EXPECT_EQ(EditorMutable().fields[3].text, "Leeds");
  // Refusing restores the text but not the changed flag, which is why leaving still asks.
  EXPECT_TRUE(EditorMutable().changed);
  EXPECT_EQ(Local(32, 11, 15), "Exiting  Editor");
  EXPECT_EQ(UsersBytes(), before);
}

TEST_F(SaveTest, WithoutConfirmationOneLineAndTheNewTextAtOnceButNothingInTheFileBeforeYes) {
  WriteUsers({SampleUser("JOHN SMITH"), SampleUser("ANN BOHNERT")});
  const std::string before = UsersBytes();
  // Five backspaces remove SMITH and leave "JOHN " for JONES to follow.
  LocalKeys("\r\b\b\b\b\bJONES\r");
  EXPECT_FALSE(Open("JOHN SMITH"));
  ASSERT_EQ(gLog.size(), 2u);
  EXPECT_EQ(gLog[0], "opened JOHN SMITH");
  EXPECT_EQ(gLog[1], "Name: \"JOHN SMITH\" -> \"JOHN JONES\"");
  EXPECT_EQ(Local(14, 5, 10), "JOHN JONES");
  EXPECT_EQ(UsersBytes(), before);
  // The exit dialog waiting for its answer has not written either.
  LocalKeys("\x1b");
  // The editor state outlives Open, so a single command pass carries on from the same form.
  RunKeys([] { EditorCommandPass(); });
  EXPECT_EQ(UsersBytes(), before);
  LocalKeys("\x1bY");
  EXPECT_TRUE(RunKeys([] { EditorCommandPass(); }));
  EXPECT_TRUE(EditorMutable().done);
  EXPECT_EQ(gLog.back(), "saved");
  EXPECT_EQ(FileRecord(1).Name, "JOHN JONES");
}

TEST_F(SaveTest, RecordWrittenIsWhatTheFormShowed) {
  UserRecord u = SampleUser("JOHN SMITH");
  u.Protocol = 0;
  u.Sex = 'U';
  // The edited record sits between two others, so a write at the wrong offset or of the wrong
  // length would damage a neighbour.
  WriteUsers({SampleUser("ANN BOHNERT"), u, SampleUser("JON BROWN")});
  const std::string before = UsersBytes();
  std::string keys;
  keys += Downs(4) + "\r\b\b\b250\r";            // 5 Security: 100 -> 250
  keys += Downs(4) + "\r\b\b\b\b7\r";            // 9 Credit: -250 -> 7
  keys += Downs(3) + "\r";                       // 12 Sex: UnKown -> Male
  keys += Down() + "\rx\r";                      // 13 Protocol: @ -> X
  keys += Down() + "\rDAVE\r";                   // 14 Forward
  // Thirteen Ups go from field 14 back to field 1, and Left from there lands on field 27.
  keys += Ups(13) + Left() + "\r\b\b3112\r";    // 27 Number Of Calls: 99 -> 3112
  LocalKeys(keys);
  EXPECT_FALSE(Open("JOHN SMITH"));
  EXPECT_EQ(EditorMutable().fields[5].text, "250");
  EXPECT_EQ(EditorMutable().fields[9].text, "7");
  // The text keeps two fill characters after "Male", making six in all, yet saving must still turn
  // it into 'M'.
  EXPECT_EQ(EditorMutable().fields[12].text, "Male\xb0\xb0");
  EXPECT_EQ(EditorMutable().fields[13].text, "X");
  EXPECT_EQ(EditorMutable().fields[14].text, "DAVE");
  LocalKeys("\x1bY");
  EXPECT_TRUE(RunKeys([] {
    while (!EditorMutable().done) EditorCommandPass();
  }));

  // Built from the original record rather than from the editor's copy, so an unintended change to
  // any other encoded member shows up.
  UserRecord expected = u;
  expected.Security = 250;
  expected.Credit = 7;
  expected.Sex = 'M';
  expected.Protocol = 'X';
  expected.Forward = "DAVE";
  expected.NumberOfCalls = 3112;
  // With keepPlainPassword not switched on here, the held record has an empty password after the
  // save, and the expected record must match.
  expected.Password = "";
  EXPECT_EQ(EditorMutable().record.Password, "");
  std::string want = before;
  // Record 2 starts at offset kUserRecordSize. Only that slot of the old file image is replaced,
  // so the comparison covers the whole file.
  UserRecordEncode(expected, reinterpret_cast<uint8_t*>(&want[kUserRecordSize]));
  EXPECT_EQ(UsersBytes(), want);
}

TEST_F(SaveTest, LongCounterIsNotCutByPassingThroughItsEditor) {
  struct Case {
    int32_t stored;
    const char* keys;
    int32_t saved;
  };
  // The editor holds seven digits: 123456789 is offered as 1234567, and backspace then 9 gives
  // 1234569. If nothing is typed, the stored number must survive whole, even the lowest int32_t,
  // which is written as a subtraction because 2147483648 does not fit an int.
  const Case kCases[] = {
      {123456789, "\r\r", 123456789},      // Enter, Enter: nothing typed
      {123456789, "\r\b9\r", 1234569},     // the editor's seven digits, edited
      {-2147483647 - 1, "\r\r", -2147483647 - 1},
      {4321, "\r\b\r", 432},
  };
  for (const Case& c : kCases) {
    UserRecord u = SampleUser("JOHN SMITH");
    u.HighestMessageRead = c.stored;
    WriteUsers({u});
    gLog.clear();
    // The sex field changes the record; then field 25, Highest Message Read.
    LocalKeys(Downs(11) + "\r" + Right() + Up() + c.keys + "\x1bY");
    EXPECT_TRUE(Open("JOHN SMITH"));
    EXPECT_EQ(FileRecord(1).HighestMessageRead, c.saved) << c.stored << " " << c.keys;
    // The changed sex proves that the record was written, so an unchanged counter cannot pass
    // merely because no save took place.
    EXPECT_EQ(FileRecord(1).Sex, 'F');
  }
}

TEST_F(SaveTest, ProtocolSexAndNumbersFromTheTexts) {
  struct Case {
    int field;
    const char* text;
    void (*check)(const UserRecord&);
  };
  // Text that is not wholly a number gives 0, not its leading digits: "12a" becomes 0, not 12. "@"
  // is stored as protocol 0, and a blank date keeps its dashes while an empty one stays empty.
  const Case kCases[] = {
      {13, "@", [](const UserRecord& r) { EXPECT_EQ(r.Protocol, 0); }},
      {13, "Z", [](const UserRecord& r) { EXPECT_EQ(r.Protocol, 'Z'); }},
      {12, "Female", [](const UserRecord& r) { EXPECT_EQ(r.Sex, 'F'); }},
      {12, "UnKown", [](const UserRecord& r) { EXPECT_EQ(r.Sex, 'U'); }},
      {9, "-12", [](const UserRecord& r) { EXPECT_EQ(r.Credit, -12); }},
      {9, "12a", [](const UserRecord& r) { EXPECT_EQ(r.Credit, 0); }},
      {9, "", [](const UserRecord& r) { EXPECT_EQ(r.Credit, 0); }},
      {24, "000123", [](const UserRecord& r) { EXPECT_EQ(r.MessagesPosted, 123); }},
      {26, "255", [](const UserRecord& r) { EXPECT_EQ(r.Language, 255); }},
      {36, "  -  -  ", [](const UserRecord& r) { EXPECT_EQ(r.LastDateOnline, "  -  -  "); }},
      {38, "", [](const UserRecord& r) { EXPECT_EQ(r.BirthDate, ""); }},
  };
  for (const Case& c : kCases) {
    WriteUsers({SampleUser("JOHN SMITH")});
    EditorMutable().record = SampleUser("JOHN SMITH");
    EditorMutable().recordNumber = 1;
    FillTable(EditorMutable().record);
    // Must follow FillTable, which would overwrite the text from the record.
    EditorMutable().fields[c.field].text = c.text;
    SaveRecord();
    c.check(FileRecord(1));
  }
}

// Each text, phone and date field filled to the most its editor takes reaches
// the file whole, in the member the form shows it from.
TEST_F(SaveTest, TextsAsLongAsTheirEditorsAllowAreSavedWhole) {
  WriteUsers({SampleUser("JOHN SMITH")});
  EditorMutable().record = FileRecord(1);
  EditorMutable().recordNumber = 1;
  FillTable(EditorMutable().record);
  std::vector<std::pair<int, std::string>> typed;
  for (int f = 1; f <= kFieldCount; ++f) {
    const FieldKind kind = kFieldInfo[f].kind;
    // Kinds other than text, phone and date get 0 and are skipped.
    const size_t most = kind == FieldKind::kText    ? kFieldInfo[f].width
                        : kind == FieldKind::kPhone ? 15
                        : kind == FieldKind::kDate  ? 8
                                                    : 0;
    if (most == 0) continue;
    typed.emplace_back(f, Marked(f, most));
    EditorMutable().fields[f].text = typed.back().second;
  }
  // Stops the test if a change to the field table alters how many fields are covered.
  ASSERT_EQ(typed.size(), 14u);
  SaveRecord();
  // Refills the form from the file, replacing the typed texts, so the loop below compares what was
  // really stored.
  FillTable(FileRecord(1));
  for (const auto& [field, text] : typed) EXPECT_EQ(EditorMutable().fields[field].text, text) << "field " << field;
}

TEST_F(SaveTest, KeptPlainPasswordStaysInTheHeldRecord) {
  EditorSettingsMutable().keepPlainPassword = true;
  WriteUsers({SampleUser("JOHN SMITH")});
  const std::string before = UsersBytes();
  EditorMutable().record = SampleUser("JOHN SMITH");
  EditorMutable().recordNumber = 1;
  FillTable(EditorMutable().record);
  SaveRecord();
  EXPECT_EQ(EditorMutable().record.Password, "SECRET");
  // Saving an unedited form must reproduce the file byte for byte, even with the plain password
  // still held in memory.
  EXPECT_EQ(UsersBytes(), before);
}

}  // namespace
}  // namespace edtest
