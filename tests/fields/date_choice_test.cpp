// The date editor and the one-character choice: keys in, result and the cells
// left on the local screen out. A case whose keys do not end the edit shows what
// a refused key left behind (the editor is still waiting when the keys run out).
#include <string>

#include "fields/fields.h"
#include "fields_fixture.h"

namespace {

constexpr uint8_t kCol = 20, kRow = 8, kTyping = 15, kErase = 11, kFill = 176;

struct DateCase {
  const char* name;
  const char* initial;
  const char* keys;
  bool changedBefore;
  bool ends;          // false: still waiting when the keys run out
  const char* text;   // when it ends
  bool changed;
  const char* cells;  // from kCol
};

const DateCase kDateCases[] = {
    {"EmptyEnterGivesEmptyDate", "", "\r", false, true, "  -  -  ", true, "        "},
    {"FullDate", "", "290299\r", false, true, "29-02-99", true, "29-02-99"},
    {"ThirtyOneAprilRefused", "", "3104", false, false, "", false, "31-0    "},
    {"ThirtyFebruaryRefused", "", "3002", false, false, "", false, "30-0    "},
    {"MonthThirteenRefused", "", "1213", false, false, "", false, "12-1    "},
    {"DayZeroRefused", "", "00", false, false, "", false, "0       "},
    {"FirstDigitFourRefused", "", "4", false, false, "", false, "        "},
    {"DayThirtyTwoRefused", "", "32", false, false, "", false, "3       "},
    {"MonthTensTwoRefused", "", "012", false, false, "", false, "01-     "},
    {"OneBackspaceBlocksEnter", "31-12-99", "\b\r", false, false, "", false, "31-12-9\xB0"},
    {"ThreeBackspacesStepOverDash", "31-12-99", "\b\b\b", false, false, "", false, "31-1\xB0-\xB0\xB0"},
    {"RetypeAfterBackspaces", "31-12-99", "\b\b\b" "200\r", false, true, "31-12-00", true, "31-12-00"},
    {"BackspaceToEmpty", "01-01-90", "\b\b\b\b\b\b\b\b\r", false, true, "  -  -  ", true,
     "\xB0\xB0-\xB0\xB0-\xB0\xB0"},
    {"EscapeAndCursorKeysIgnored", "", "\x1b\x02\x03\x04\x05\r", false, true, "  -  -  ", true, "        "},
    {"CompleteDateAcceptedAsIs", "01-01-90", "\r", false, true, "01-01-90", false, "01-01-90"},
    {"CompleteDateKeepsPassedFlag", "01-01-90", "\r", true, true, "01-01-90", true, "01-01-90"},
    {"FullFieldTakesNoDigit", "01-01-90", "5\r", false, true, "01-01-90", false, "01-01-90"},
    {"StoredTextCutToEight", "01-01-1990", "\r", false, true, "01-01-19", false, "01-01-19  "},
    {"ShortStoredTextCompleted", "01-0", "285\r", false, true, "01-02-85", true, "01-02-85"},
    // The "-" after the day and the month is drawn, never stored: a stored text
    // keeps its own characters at positions 3 and 6.
    {"StoredSeparatorsKeptWhenRetyped", "12/05/99", "\b\b\b" "599\r", false, true, "12/05/99", false,
     "12/05-99"},
    {"StoredSeparatorsKeptWhenAllRetyped", "12/05/99", "\b\b\b\b\b\b" "050799\r", false, true, "05/07/99",
     true, "05-07-99"},
};

class DateCases : public FieldsTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateCases, KeysToResultAndScreen) {
  const DateCase& c = GetParam();
  KeyboardScript(c.keys);
  if (c.ends) {
    const EditResult r = EditDate(c.initial, kCol, kRow, kTyping, kErase, kFill, c.changedBefore);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.exitKey, 13);
    EXPECT_EQ(r.changed, c.changed);
  } else {
    EXPECT_THROW(EditDate(c.initial, kCol, kRow, kTyping, kErase, kFill, c.changedBefore),
                 KeysExhausted);
  }
  EXPECT_EQ(Cells(kCol, kRow, std::string(c.cells).size()), c.cells);
}

INSTANTIATE_TEST_SUITE_P(Fields, DateCases, ::testing::ValuesIn(kDateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The last day of every month is taken and the day after it refused; February
// always allows the 29th.
TEST_F(FieldsTest, EditDateLastDayOfEachMonth) {
  struct MonthCase {
    const char* month;
    const char* lastDay;
    const char* dayAfter;  // nullptr when no two-digit day follows (31)
  };
  const MonthCase months[] = {{"01", "31", nullptr}, {"02", "29", "30"}, {"03", "31", nullptr},
                              {"04", "30", "31"},    {"05", "31", nullptr}, {"06", "30", "31"},
                              {"07", "31", nullptr}, {"08", "31", nullptr}, {"09", "30", "31"},
                              {"10", "31", nullptr}, {"11", "30", "31"},    {"12", "31", nullptr}};
  for (const MonthCase& m : months) {
    SCOPED_TRACE(m.month);
    ScreenClearWindow();
    KeyboardScript(std::string(m.lastDay) + m.month + "77\r");
    EXPECT_EQ(EditDate("", kCol, kRow, kTyping, kErase, kFill, false).text,
              std::string(m.lastDay) + "-" + m.month + "-77");
    if (m.dayAfter != nullptr) {
      ScreenClearWindow();
      KeyboardScript(std::string(m.dayAfter) + m.month);
      EXPECT_THROW(EditDate("", kCol, kRow, kTyping, kErase, kFill, false), KeysExhausted);
      EXPECT_EQ(Cells(kCol, kRow, 5), std::string(m.dayAfter) + "-" + m.month[0] + " ");
    }
  }
}

// The erased places of a date show the fill in the erase colour.
TEST_F(FieldsTest, EditDateEraseColour) {
  KeyboardScript("\b\b\b");
  EXPECT_THROW(EditDate("31-12-99", kCol, kRow, kTyping, kErase, kFill, false), KeysExhausted);
  EXPECT_EQ(Foreground(kCol + 4, kRow), kErase);
  EXPECT_EQ(Foreground(kCol + 6, kRow), kErase);
  EXPECT_EQ(Foreground(kCol + 5, kRow), kTyping);  // the "-" stays
}

struct ChoiceCase {
  const char* name;
  uint8_t firstKey;
  char current;
  const char* keys;
  bool changedBefore;
  bool ends;
  const char* text;
  uint8_t exitKey;
  bool changed;
  const char* cells;  // from the cell left of the field
};

const ChoiceCase kChoiceCases[] = {
    {"LowerCaseChosen", 13, 'X', "z\r", false, true, "Z", 13, true, " Z "},
    {"OtherKeyIgnored", 13, 'X', "qx\x1b", false, true, "X", 27, false, " X "},
    {"SameCharKeepsPassedFlag", 13, 'X', "x\x05", true, true, "X", 5, true, " X "},
    {"ExitBeforeChoiceIgnored", 179, 'Z', "\r\x1b@\x03", false, true, "@", 3, true, " @ "},
    {"BackspaceClearsChoice", 13, 'Z', "z\b\r", false, false, "", 0, false, " \xB0 "},
    {"BackspaceThenOtherChoice", 13, 'Z', "z\by\x02", false, true, "Y", 2, true, " Y "},
    {"FirstKeyIsAChoice", 'y', 'Z', "\r", false, true, "Y", 13, true, " Y "},
    // Backspace always sends 08h, the fill and 08h: before a choice the fill
    // lands left of the field.
    {"BackspaceBeforeChoiceStillSendsTheFill", 13, 'Z', "\b", false, false, "", 0, false, "\xB0  "},
    {"ChoiceAfterABackspaceIsDrawnInTheField", 13, 'Z', "\bx\r", false, true, "X", 13, true, "\xB0X "},
};

class ChoiceCases : public FieldsTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceCases, KeysToResultAndScreen) {
  const ChoiceCase& c = GetParam();
  KeyboardScript(c.keys);
  ScreenGotoXY(kCol, kRow);
  if (c.ends) {
    const EditResult r = EditChoice(kCol, kRow, "ZXY@", c.firstKey, kFill, c.current, c.changedBefore);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.exitKey, c.exitKey);
    EXPECT_EQ(r.changed, c.changed);
  } else {
    EXPECT_THROW(EditChoice(kCol, kRow, "ZXY@", c.firstKey, kFill, c.current, c.changedBefore),
                 KeysExhausted);
  }
  EXPECT_EQ(Cells(kCol - 1, kRow, 3), c.cells);
}

INSTANTIATE_TEST_SUITE_P(Fields, ChoiceCases, ::testing::ValuesIn(kChoiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the first eight characters of the allowed set count.
TEST_F(FieldsTest, EditChoiceUsesEightAllowed) {
  KeyboardScript("9h\r");
  EXPECT_EQ(EditChoice(kCol, kRow, "ABCDEFGH9", 179, kFill, 'A', false).text, "H");
}

}  // namespace
