// The password change: the question, the masked or shown echo per side, the
// form per side afterwards, the length limits, and what reaches the file.
#include <string>

#include "editor_fixture.h"
#include "editor/editor_testing.h"

namespace edtest {
namespace {

class PasswordTest : public EditorTest {
 protected:
  // Tests also call this in mid-run to start again with the stored user unchanged, so they make
  // their settings after the call.
  void SetUp() override {
    EditorTest::SetUp();
    WriteUsers({SampleUser("JOHN SMITH")});
  }
  // Opens the record and presses Enter on field 4 followed by keys.
  bool OnPassword(const std::string& keys) {
    // The cursor starts on field 1, so three Downs reach field 4. The keys are queued before Open,
    // which runs the editor until it is left or the keys run out.
    LocalKeys(Down() + Down() + Down() + "\r" + keys);
    return Open("JOHN SMITH");
  }
};

TEST_F(PasswordTest, EchoAndFormFollowEachSidesShowSetting) {
  struct Case {
    bool remote, local;
    const char *remoteEcho, *localEcho, *remoteForm, *localForm;
  };
  // The \xb0 is the filler drawn after a field's text; finding it right behind "ab" shows that
  // nothing longer was left there.
  const Case kCases[] = {
      {false, false, "**", "**", "Not Visible", "Not Visible"},
      {true, false, "ab", "**", "ab\xb0", "Not Visible"},
      {false, true, "**", "ab", "Not Visible", "ab\xb0"},
      {true, true, "ab", "ab", "ab\xb0", "ab\xb0"},
  };
  for (const Case& c : kCases) {
    const auto start = [&] {
      SetUp();
      UseCallerLine();
      EditorSettingsMutable().showPasswordRemote = c.remote;
      EditorSettingsMutable().showPasswordLocal = c.local;
    };
    // Halfway through the typing.
    start();
    EXPECT_FALSE(OnPassword("yab"));
    EXPECT_EQ(Local(4, 8, 11), "Password : ");
    // The prompt starts at column 4 and is 11 wide, so the typed characters begin at 15, one
    // column right of where the form shows the field.
    EXPECT_EQ(Remote(15, 8, 3), c.remoteEcho + std::string("\xb0"));
    EXPECT_EQ(Local(15, 8, 3), c.localEcho + std::string("\xb0"));
    // Enter ends it; a full redraw (the help screen) keeps the rule per side.
    start();
    EXPECT_FALSE(OnPassword("yab\r" + F1() + "x"));
    const std::string rf = c.remoteForm, lf = c.localForm;
    EXPECT_EQ(Remote(14, 8, rf.size()), rf) << c.remote << c.local;
    EXPECT_EQ(Local(14, 8, lf.size()), lf) << c.remote << c.local;
    // The password was typed in small letters, yet the hash of the capitals must match: case does
    // not count in the hash, though the echo keeps it.
    EXPECT_EQ(EditorMutable().record.PasswordCrc, PasswordHash("AB"));
    EXPECT_TRUE(EditorMutable().changed);
    EXPECT_EQ(EditorMutable().currentField, 5);
  }
}

TEST_F(PasswordTest, AnswersOtherThanYesChangeNothing) {
  for (const char* key : {"n", "\r", "\x1b"}) {
    SetUp();
    EXPECT_FALSE(OnPassword(key));
    // This is the sample record's own hash, so any password taken by mistake would replace it.
    EXPECT_EQ(EditorMutable().record.PasswordCrc, 0x12345678u) << key;
    EXPECT_EQ(EditorMutable().fields[4].text, "Not Visible");
    EXPECT_FALSE(EditorMutable().changed);
    // A refused question still moves on to the next field, just as a finished change does.
    EXPECT_EQ(EditorMutable().currentField, 5);
    // The three rows are back.
    EXPECT_EQ(Local(3, 7, 11), "Location : ");
    EXPECT_EQ(Local(3, 8, 22), "Password : Not Visible");
    EXPECT_EQ(Local(3, 9, 15), "Security : 100\xb0");
  }
}

TEST_F(PasswordTest, TooShortIsRefusedAndEscapeLeavesEverything) {
  EditorSettingsMutable().minPasswordLength = 6;
  // Five characters are below the minimum of 6, so Enter does not end the input, and the Escape at
  // the end drops what was typed.
  EXPECT_FALSE(OnPassword("Yabcde\r" + Up() + "\x1b"));
  EXPECT_EQ(EditorMutable().record.PasswordCrc, 0x12345678u);
  EXPECT_EQ(EditorMutable().record.Password, "SECRET");
  EXPECT_FALSE(EditorMutable().changed);
  // One more character and Enter is taken.
  SetUp();
  // The second SetUp starts from fresh settings, so the minimum is set again.
  EditorSettingsMutable().minPasswordLength = 6;
  EXPECT_FALSE(OnPassword("Yabcdef\r"));
  EXPECT_EQ(EditorMutable().record.PasswordCrc, PasswordHash("abcdef"));
}

TEST_F(PasswordTest, BackspaceAndTheLongestPassword) {
  EditorSettingsMutable().minPasswordLength = 20;  // more than a password can hold
  // The first backspace meets an empty input. Of the 16 letters 15 are kept, two backspaces leave
  // 13, and "zz" brings it back to 15.
  EXPECT_FALSE(OnPassword("Y\b" + std::string(16, 'q') + "\b\bzz\r"));
  EXPECT_TRUE(EditorMutable().changed);
  EXPECT_EQ(EditorMutable().record.PasswordCrc, PasswordHash(std::string(13, 'q') + "zz"));
  // The minimum is capped at the longest possible password; with 20 in force, Enter could never be
  // accepted.
  EXPECT_EQ(EffectiveMinPasswordLength(), 15);
}

// The changed mark follows from a password having been entered, not from a comparison of hashes,
// so an equal hash still counts as a change.
TEST_F(PasswordTest, SamePasswordStillMarksTheRecordChanged) {
  UserRecord u = SampleUser("JOHN SMITH");
  u.PasswordCrc = PasswordHash("SECRET");
  WriteUsers({u});
  EXPECT_FALSE(OnPassword("YSecret\r"));
  EXPECT_TRUE(EditorMutable().changed);
  EXPECT_EQ(EditorMutable().record.PasswordCrc, PasswordHash("SECRET"));
}

TEST_F(PasswordTest, KeptPlainPasswordIsOfferedForEditing) {
  EditorSettingsMutable().keepPlainPassword = true;
  EditorSettingsMutable().showPasswordLocal = true;
  // The input starts with the stored SECRET: two backspaces leave SECR, and XY makes SECRXY. Both
  // the plain text and the hash must follow.
  EXPECT_FALSE(OnPassword("Y\b\bXY\r"));
  EXPECT_EQ(EditorMutable().record.Password, "SECRXY");
  EXPECT_EQ(EditorMutable().fields[4].text, "SECRXY");
  EXPECT_EQ(EditorMutable().record.PasswordCrc, PasswordHash("SECRXY"));
}

TEST_F(PasswordTest, HashLandsAtOffset383AndThePlainTextInTheFileStays) {
  const std::string before = UsersBytes();
  // Escape and Y leave the form and save, so this time Open returns true.
  EXPECT_TRUE(OnPassword("YNewPass\r\x1bY"));
  const std::string after = UsersBytes();
  const uint32_t hash = PasswordHash("NEWPASS");
  for (int i = 0; i < 4; ++i) {
    // The hash is stored lowest byte first. The file holds a single record, so offsets in the
    // record are also offsets in the file.
    EXPECT_EQ(static_cast<uint8_t>(after[383 + i]), static_cast<uint8_t>(hash >> (8 * i)));
  }
  EXPECT_EQ(after.substr(969, 47), before.substr(969, 47));
  // Without keepPlainPassword the change empties the plain text in memory, but the save leaves the
  // stored bytes from 969 on as they were.
  EXPECT_EQ(EditorMutable().record.Password, "");
  // The save logs that the password changed, never its text.
  const std::vector<std::string> want = {"opened JOHN SMITH", "password was changed", "saved"};
  EXPECT_EQ(gLog, want);
}

}  // namespace
}  // namespace edtest
