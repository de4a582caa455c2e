// The free-text editor and the number and telephone editors: keys in, text,
// exit key, changed flag and the cells left on the local screen out.
#include <string>

#include "fields/fields.h"
#include "fields_fixture.h"

namespace {

// The field starts at column 10 of row 5, counted from 1. kTyping and kErase differ so that a
// colour check can tell typed text from fill, and kFill (176) is the byte written "\xB0" in the
// expected cells.
constexpr uint8_t kCol = 10, kRow = 5, kTyping = 15, kErase = 11, kFill = 176;

// One run of EditText: the arguments that vary, the scripted keys, and the result and screen
// expected from them.
struct TextCase {
  const char* name;
  uint8_t maxLength, minLength;
  const char* initial;
  std::string keys;
  // Goes in as the last argument of EditText. RetypedSameText and RetypedKeepsPassedFlag differ in
  // this alone, and their expected flags differ with it.
  bool changedBefore;
  const char* text;
  uint8_t exitKey;
  bool changed;
  // Its length sets how many cells are compared, so a trailing blank is a check too: "ABC " proves
  // that the refused D left column 13 empty.
  const char* cells;  // what the field's cells show afterwards, from kCol
};

// In the first row two backspaces turn columns 12 and 11 into fill, then x takes column 11,
// leaving A, x and one fill cell. A blank counts towards the minimum length but is dropped from
// the result, so " \r" passes a minimum of 1 and still returns empty, unchanged text. The literal
// "\x1f" "b" is split because b is a hex digit and would otherwise be read into the escape.
const TextCase kTextCases[] = {
    {"TwoBackspacesThenX", 20, 0, "ABC", "\b\bx\r", false, "Ax", 13, true, "Ax\xB0"},
    {"RetypedSameText", 20, 0, "ABC", "\bC\r", false, "ABC", 13, false, "ABC"},
    {"RetypedKeepsPassedFlag", 20, 0, "ABC", "\bC\r", true, "ABC", 13, true, "ABC"},
    {"FullFieldIgnoresKey", 3, 0, "ABC", "D\r", false, "ABC", 13, false, "ABC "},
    {"MinimumRefusesExitKeys", 20, 1, "", "\r\x1b\x02\x03\x04\x05q\x03", false, "q", 3, true, "q "},
    {"TrailingBlanksDropped", 20, 0, "Smith", "  \r", false, "Smith", 13, false, "Smith  "},
    {"BlankPassesMinimumThenDropped", 20, 1, "", " \r", false, "", 13, false, " "},
    {"EscapeKeepsEditedText", 20, 0, "Bob", "by\x1b", false, "Bobby", 27, true, "Bobby"},
    {"FillCharIsText", 20, 0, "", "\xB0\r", false, "\xB0", 13, true, "\xB0"},
    {"BackspaceOnEmptyDoesNothing", 20, 0, "", "\b\bz\x05", false, "z", 5, true, "z"},
    {"ControlKeysIgnored", 20, 0, "a", "\x07\x09\x0b\x1f" "b\r", false, "ab", 13, true, "ab"},
    {"LocalCursorKeyExits", 20, 0, "a", KeyExtended(kScanRight), false, "a", 4, false, "a"},
};

class EditTextCases : public FieldsTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(EditTextCases, KeysToResultAndScreen) {
  const TextCase& c = GetParam();
  KeyboardScript(c.keys);
  const EditResult r =
      EditText(c.maxLength, c.minLength, kTyping, kErase, c.initial, kCol, kRow, kFill, c.changedBefore);
  EXPECT_EQ(r.text, c.text);
  EXPECT_EQ(r.exitKey, c.exitKey);
  EXPECT_EQ(r.changed, c.changed);
  const std::string cells = c.cells;
  EXPECT_EQ(Cells(kCol, kRow, cells.size()), cells);
  for (size_t i = 0; i < cells.size(); ++i) {
    const int col = kCol + static_cast<int>(i);
    // A fill byte must have the erase colour unless the expected text itself holds that byte, as
    // in FillCharIsText, where it was typed and so needs the typing colour. Blank cells get no
    // colour check.
    if (cells[i] == '\xB0' && std::string(c.text).find('\xB0') == std::string::npos) {
      EXPECT_EQ(Foreground(col, kRow), kErase) << "fill at column " << col;
    } else if (cells[i] != ' ') {
      EXPECT_EQ(Foreground(col, kRow), kTyping) << "text at column " << col;
    }
  }
}

// The case name becomes part of the test name, so it must be unique in the table and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Fields, EditTextCases, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The cursor stands on the erased place after a backspace, so the next key lands there.
TEST_F(FieldsTest, EditTextCursorFollowsBackspace) {
  KeyboardScript("\b");
  // The script has no exit key, so the editor asks for another key after the backspace and
  // KeysExhausted ends it there, with the cursor still where the editor left it.
  EXPECT_THROW(EditText(20, 0, kTyping, kErase, "ABC", kCol, kRow, kFill, false), KeysExhausted);
  // ABC fills columns 10 to 12, so the backspace puts the cursor on column 12, where C stood.
  EXPECT_EQ(ScreenWhereX(), kCol + 2);
  EXPECT_EQ(ScreenWhereY(), kRow);
}

enum class Kind { kWord, kLong, kByte, kPhone };

// One run of a number or telephone editor. RunNumber passes false as the earlier changed flag, so
// an expected true comes from the keys alone.
struct NumberCase {
  const char* name;
  Kind kind;
  uint16_t maximum;  // EditWord only
  const char* initial;
  const char* keys;
  const char* text;
  uint8_t exitKey;
  bool changed;
  const char* cells;
};

// A digit that would take the value over the maximum is ignored and editing goes on: 6553 followed
// by 6 would be 65536, so 6553 stays, and 99 in a byte field refuses each third digit because even
// 990 is over 255. Length is limited separately, as 000001 takes no seventh digit. Stored text cut
// to the field's width does not count as a change, while a stored telephone number of sixteen
// digits is kept whole.
const NumberCase kNumberCases[] = {
    {"WordMax100StopsAt100", Kind::kWord, 100, "", "1000\r", "100", 13, true, "100 "},
    {"WordMax100Refuses150", Kind::kWord, 100, "", "150\r", "15", 13, true, "15 "},
    {"Word65535FullValue", Kind::kWord, 65535, "", "655359\r", "65535", 13, true, "65535 "},
    {"Word65535RefusesOver", Kind::kWord, 65535, "", "65536\r", "6553", 13, true, "6553 "},
    {"WordSixLeadingZeros", Kind::kWord, 65535, "", "0000012\r", "000001", 13, true, "000001 "},
    {"WordZeroMaximumTakesZeros", Kind::kWord, 0, "", "105\r", "0", 13, true, "0 "},
    {"WordNeedsOneDigit", Kind::kWord, 65535, "", "\r\x1b\x05" "7\x1b", "7", 27, true, "7"},
    {"WordOnlyDigits", Kind::kWord, 65535, "", "a-5 .\r", "5", 13, true, "5 "},
    {"WordStoredTextCutToSix", Kind::kWord, 65535, "1234567", "\r", "123456", 13, false, "123456 "},
    {"WordBackspaceShowsFill", Kind::kWord, 65535, "42", "\b\b9\x05", "9", 5, true, "9\xB0"},
    {"WordGarbledStoredValueTakesNoDigit", Kind::kWord, 65535, "1x", "2\b3\r", "13", 13, true, "13"},
    {"LongSevenDigits", Kind::kLong, 0, "", "12345678\r", "1234567", 13, true, "1234567 "},
    {"LongUnchanged", Kind::kLong, 0, "12", "\x03", "12", 3, false, "12"},
    {"LongNoBlanksRemoved", Kind::kLong, 0, "1 ", "\r", "1 ", 13, false, "1 "},
    {"Byte255", Kind::kByte, 0, "", "255\r", "255", 13, true, "255"},
    {"ByteRefuses256", Kind::kByte, 0, "", "256\r", "25", 13, true, "25 "},
    {"ByteFrom99RefusesEveryThird", Kind::kByte, 0, "99", "0123456789\r", "99", 13, false, "99 "},
    {"ByteFrom12TakesAnyThird", Kind::kByte, 0, "12", "9\r", "129", 13, true, "129"},
    {"ByteStoredTextCutToThree", Kind::kByte, 0, "2555", "\r", "255", 13, false, "255 "},
    {"PhoneMinimumSix", Kind::kPhone, 0, "", "12345\r" "6\r", "123456", 13, true, "123456 "},
    {"PhoneOnlyDigits", Kind::kPhone, 0, "", "01a2-3 4567+\r", "01234567", 13, true, "01234567 "},
    {"PhoneFifteenDigits", Kind::kPhone, 0, "", "1234567890123456\r", "123456789012345", 13, true,
     "123456789012345 "},
    {"PhoneStoredSixteenKept", Kind::kPhone, 0, "0123456789012345", "7\r", "0123456789012345", 13,
     false, "0123456789012345 "},
};

// Runs the editor of the case's kind.
EditResult RunNumber(const NumberCase& c) {
  switch (c.kind) {
    case Kind::kWord:
      return EditWord(c.initial, kCol, kRow, kTyping, kErase, kFill, false, c.maximum);
    case Kind::kLong:
      return EditLong(c.initial, kCol, kRow, kTyping, kErase, kFill, false);
    case Kind::kByte:
      return EditByte(c.initial, kCol, kRow, kTyping, kErase, kFill, false);
    case Kind::kPhone:
      return EditPhone(c.initial, kCol, kRow, kTyping, kErase, kFill, false);
  }
  // Each Kind returns inside the switch; this gives a value on the path after it.
  return {};
}

class NumberCases : public FieldsTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberCases, KeysToResultAndScreen) {
  const NumberCase& c = GetParam();
  KeyboardScript(c.keys);
  const EditResult r = RunNumber(c);
  EXPECT_EQ(r.text, c.text);
  EXPECT_EQ(r.exitKey, c.exitKey);
  EXPECT_EQ(r.changed, c.changed);
  // The length comes from the expected string, so its trailing blanks are compared as well.
  // Colours are checked only in the EditText cases.
  EXPECT_EQ(Cells(kCol, kRow, std::string(c.cells).size()), c.cells);
}

INSTANTIATE_TEST_SUITE_P(Fields, NumberCases, ::testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A changed flag passed in comes back set even when nothing was edited.
TEST_F(FieldsTest, NumberEditorsKeepPassedFlag) {
  // One Enter for each of the four editors. Each stored value must already be long enough to leave
  // with, which is why the telephone number has six digits.
  KeyboardScript("\r\r\r\r");
  EXPECT_TRUE(EditWord("5", kCol, kRow, kTyping, kErase, kFill, true, 100).changed);
  EXPECT_TRUE(EditLong("5", kCol, kRow, kTyping, kErase, kFill, true).changed);
  EXPECT_TRUE(EditByte("5", kCol, kRow, kTyping, kErase, kFill, true).changed);
  EXPECT_TRUE(EditPhone("123456", kCol, kRow, kTyping, kErase, kFill, true).changed);
}

}  // namespace
