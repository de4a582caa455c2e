// Local logon at the PC's keyboard: the box, the prompts, and the names made
// from the answers.
#include <gtest/gtest.h>

#include "dropfile_fixture.h"
#include "platform/local/keyboard.h"
#include "door/dropfile/session_testing.h"
#include "platform/local/screen_testing.h"

namespace {

// With kLocalLogon, ReadDropFile asks at the keyboard instead of opening a file. The sysop's names
// are needed beforehand, since the prompt shows them and an empty answer uses them.
class LocalLogonTest : public DropFileTest {
 protected:
  void SetUp() override {
    DropFileTest::SetUp();
    SessionState().dropFileKind = kLocalLogon;
    SessionState().sysopFirstName = "Jane";
    SessionState().sysopLastName = "van Sysop";
    // Not zero, so that the first logon has something to clear.
    SessionState().connectSpeed = 2400;
  }
};

const std::string kPrompt = "Please enter your name below (or leave blank for Jane van Sysop):";

}  // namespace

TEST_F(LocalLogonTest, DrawsTheBoxAndThePrompt) {
  KeyboardScript("\r");
  ReadDropFile();
  // The box is drawn with single-byte code page 437 line characters. The 31 matches the caption
  // row: 10 blanks, 11 letters and 10 blanks.
  const std::string rule(31, '\xC4');
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(2), "\xDA" + rule + "\xBF");
  EXPECT_EQ(Row(3), "\xB3          Local Logon          \xB3");
  EXPECT_EQ(Row(4), "\xC0" + rule + "\xD9");
  EXPECT_EQ(Row(5), "");
  EXPECT_EQ(Row(6), kPrompt);
  EXPECT_EQ(Row(7), ">");
  EXPECT_EQ(ScreenMutable().cursorRow, 8);
  EXPECT_EQ(ScreenMutable().cursorCol, 1);
}

// Names are stored in upper case but echoed as typed. In a full name the spaces after the first
// are dropped, giving ANNSMITH, whereas a last name asked for separately keeps them, giving VAN
// DOE. Three blanks are not an empty answer: the first name becomes empty and the last name is
// still asked for.
TEST_F(LocalLogonTest, AnswersGiveTheCallersNames) {
  struct {
    const char* name;
    std::string keys;
    const char* first;
    const char* last;
    bool asksLastName;
    const char* echoed;  // row 7 as the operator sees it
  } const kCases[] = {
      {"empty answer logs the sysop on", "\r", "JANE", "VAN SYSOP", false, ">"},
      {"first name only", "john\rvan doe\r", "JOHN", "VAN DOE", true, ">john"},
      {"spaces only", "   \rsmith\r", "", "SMITH", true, ">"},
      {"three words", "mary ann smith\r", "MARY", "ANNSMITH", false, ">mary ann smith"},
      {"backspace edits", "jx\bohn doe\r", "JOHN", "DOE", false, ">john doe"},
      {"backspace on an empty line", "\b\bjo doe\r", "JO", "DOE", false, ">jo doe"},
      {"extended keys ignored", std::string("jo") + KeyExtended(kScanLeft) + " doe\r", "JO", "DOE",
       false, ">jo doe"},
      {"control keys ignored", "jo\x1b\t doe\r", "JO", "DOE", false, ">jo doe"},
      {"long names cut", std::string(35, 'a') + " " + std::string(35, 'b') + "\r",
       "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", false, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Only the screen is reset, so the logon kind and the sysop's names from SetUp stay in place
    // for every case.
    ScreenReset();
    SessionState().callerFirstName = "old";
    SessionState().callerLastName = "old";
    KeyboardScript(c.keys);
    ReadDropFile();
    // A key left over would mean that a question was not asked.
    EXPECT_EQ(KeyboardScriptLeft(), 0u);
    EXPECT_EQ(SessionState().callerFirstName, c.first);
    EXPECT_EQ(SessionState().callerLastName, c.last);
    EXPECT_TRUE(SessionState().localMode);
    EXPECT_EQ(SessionState().securityLevel, 255);
    EXPECT_EQ(SessionState().graphicsMode, kGraphicsAnsi);
    EXPECT_EQ(SessionState().connectSpeed, 0);
    // A null echoed skips the check, as a string cannot be compared with a null pointer.
    if (c.echoed) {
      EXPECT_EQ(Row(7), c.echoed);
    }
    EXPECT_EQ(Row(8), c.asksLastName ? "Please enter your last name:" : "");
  }
}

// The second question takes two more rows, so the cursor ends on row 10 instead of 8.
TEST_F(LocalLogonTest, LastNameQuestionShowsTheTypedAnswer) {
  KeyboardScript("john\rvan doe\r");
  ReadDropFile();
  EXPECT_EQ(Row(8), "Please enter your last name:");
  EXPECT_EQ(Row(9), ">van doe");
  EXPECT_EQ(ScreenMutable().cursorRow, 10);
}
