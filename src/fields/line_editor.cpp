// The free-text line editor and the number and telephone editors built on it:
// one loop that shows the value, appends keys that pass a filter, erases with
// backspace and ends on an exit key once the text may be left.
#include <cstdint>
#include <string>

#include "door/console/console.h"
#include "fields/fields.h"

using namespace tamlex::console;

namespace tamlex::fields {

namespace {

// What makes one member of the family differ from the others.
struct LineRules {
  uint8_t typingColour;
  uint8_t eraseColour;
  uint8_t fillChar;
  size_t minLength;                                 // exit keys are refused below this
  bool (*accepts)(const std::string& text, uint8_t key, const void* context);
  const void* context;
  bool stripTrailingBlanks;
};

// True for the keys that end an edit in every editor.
bool IsExitKey(uint8_t key) {
  return key == kKeyLeft || key == kKeyDown || key == kKeyRight || key == kKeyUp ||
         key == kKeyEnter || key == kKeyEscape;
}

// Shows the text, takes keys until an exit key is allowed, and fills the result.
EditResult RunLineEditor(const std::string& initial, uint8_t column, uint8_t row,
                         const LineRules& rules, bool changedBefore) {
  EditResult result;
  std::string text = initial;
  ConsoleSetColours(rules.typingColour, 0);
  ConsoleWriteFileTextAt(column, row, text);
  uint8_t key = 0;
  for (;;) {
    key = ConsoleReadKey();
    if (key == kKeyBackspace) {
      if (!text.empty()) {
        text.pop_back();
        ConsoleWrite("\b");
        ConsoleSetColours(rules.eraseColour, 0);
        ConsoleWrite(std::string(1, static_cast<char>(rules.fillChar)));
        ConsoleWrite("\b");
        ConsoleSetColours(rules.typingColour, 0);
      }
    } else if (key >= 32) {
      if (rules.accepts(text, key, rules.context)) {
        text.push_back(static_cast<char>(key));
        ConsoleWriteFileText(std::string(1, static_cast<char>(key)));
      }
    } else if (IsExitKey(key) && text.size() >= rules.minLength) {
      break;
    }
  }
  if (rules.stripTrailingBlanks) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
  }
  result.exitKey = key;
  result.changed = changedBefore || text != initial;
  result.text = text;
  return result;
}

// The free-text filter: any byte of 32 or more while the text is below the maximum.
bool AcceptsText(const std::string& text, uint8_t, const void* context) {
  return text.size() < *static_cast<const size_t*>(context);
}

// Limits of a decimal field: how long the text may grow and what value it may reach.
struct NumberLimits {
  size_t maxLength;  // a digit is taken only while the text is shorter than this
  bool testValue;    // whether the value of the text with the new digit is checked
  uint32_t maxValue;
};

// Reads the text as a decimal number; false when it holds anything but digits.
bool DecimalValue(const std::string& text, uint64_t& value) {
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// The number filter: a digit while the text is short enough and the value stays in range.
bool AcceptsDigit(const std::string& text, uint8_t key, const void* context) {
  const auto& limits = *static_cast<const NumberLimits*>(context);
  if (key < '0' || key > '9' || text.size() >= limits.maxLength) return false;
  if (!limits.testValue) return true;
  uint64_t value = 0;
  // A stored value holding other characters cannot be tested, so nothing is added
  // to it until those characters have been erased.
  if (!DecimalValue(text + static_cast<char>(key), value)) return false;
  return value <= limits.maxValue;
}

// Runs a digits-only member: the initial text is cut to keepLength, no blanks are removed.
EditResult EditNumber(const std::string& initial, uint8_t column, uint8_t row, uint8_t typingColour,
                      uint8_t eraseColour, uint8_t fillChar, bool changedBefore, size_t keepLength,
                      const NumberLimits& limits, size_t minLength) {
  LineRules rules{typingColour, eraseColour, fillChar, minLength, AcceptsDigit, &limits, false};
  return RunLineEditor(initial.substr(0, keepLength), column, row, rules, changedBefore);
}

}  // namespace

// Edits free text of up to maxLength characters; trailing blanks are dropped on leaving.
EditResult EditText(uint8_t maxLength, uint8_t minLength, uint8_t typingColour, uint8_t eraseColour,
                    const std::string& initial, uint8_t column, uint8_t row, uint8_t fillChar,
                    bool changedBefore) {
  const size_t maximum = maxLength;
  LineRules rules{typingColour, eraseColour, fillChar, minLength, AcceptsText, &maximum, true};
  return RunLineEditor(initial, column, row, rules, changedBefore);
}

// Edits a 16-bit number up to maximum; leading zeros let the text reach six characters.
EditResult EditWord(const std::string& initial, uint8_t column, uint8_t row, uint8_t typingColour,
                    uint8_t eraseColour, uint8_t fillChar, bool changedBefore, uint16_t maximum) {
  const NumberLimits limits{6, true, maximum};
  return EditNumber(initial, column, row, typingColour, eraseColour, fillChar, changedBefore, 6,
                    limits, 1);
}

// Edits a 32-bit count of up to seven digits.
EditResult EditLong(const std::string& initial, uint8_t column, uint8_t row, uint8_t typingColour,
                    uint8_t eraseColour, uint8_t fillChar, bool changedBefore) {
  return EditNumber(initial, column, row, typingColour, eraseColour, fillChar, changedBefore, 7,
                    NumberLimits{7, false, 0}, 1);
}

// Edits a byte value, 0 to 255.
EditResult EditByte(const std::string& initial, uint8_t column, uint8_t row, uint8_t typingColour,
                    uint8_t eraseColour, uint8_t fillChar, bool changedBefore) {
  return EditNumber(initial, column, row, typingColour, eraseColour, fillChar, changedBefore, 3,
                    NumberLimits{3, true, 255}, 1);
}

// Edits a telephone number: digits only, up to 15, at least 6 before it can be left.
EditResult EditPhone(const std::string& initial, uint8_t column, uint8_t row, uint8_t typingColour,
                     uint8_t eraseColour, uint8_t fillChar, bool changedBefore) {
  return EditNumber(initial, column, row, typingColour, eraseColour, fillChar, changedBefore, 16,
                    NumberLimits{15, false, 0}, 6);
}

}  // namespace tamlex::fields
