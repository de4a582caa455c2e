// The date editor (dd-mm-yy, each digit checked as it is typed, so a date typed
// in full is valid for its month) and the one-character choice.
#include <cstdint>
#include <string>

#include "base/ascii.h"
#include "door/console/console.h"
#include "fields/fields.h"

using namespace tamlex::base;
using namespace tamlex::console;

namespace tamlex::fields {

namespace {

constexpr char kEmptyDate[] = "  -  -  ";
constexpr size_t kDateLength = 8;

// Digit value of a character, or -1 when it is not a digit.
int DigitOf(char c) { return (c >= '0' && c <= '9') ? c - '0' : -1; }

// Whether digit d may stand at position pos (1-based) after the positions before it.
bool DateDigitFits(const std::string& text, size_t pos, int d) {
  switch (pos) {
    case 1:
      return d <= 3;
    case 2: {
      const int tens = DigitOf(text[0]);
      if (tens == 0) return d >= 1;
      if (tens == 1 || tens == 2) return true;
      if (tens == 3) return d <= 1;
      return false;
    }
    case 4:
      return d <= 1;
    case 5: {
      const int monthTens = DigitOf(text[3]);
      const int dayTens = DigitOf(text[0]);
      const int dayUnits = DigitOf(text[1]);
      if (monthTens < 0 || dayTens < 0 || dayUnits < 0) return false;
      const int month = monthTens * 10 + d;
      if (month < 1 || month > 12) return false;
      return dayTens * 10 + dayUnits <= kDaysInMonth[month];
    }
    case 7:
    case 8:
      return true;
    default:  // the "-" positions never take a digit
      return false;
  }
}

}  // namespace

// Edits a date dd-mm-yy; it can be left with Enter only, complete or empty.
EditResult EditDate(const std::string& initial, uint8_t column, uint8_t row, uint8_t typingColour,
                    uint8_t eraseColour, uint8_t fillChar, bool changedBefore) {
  const std::string shown = initial.substr(0, kDateLength);
  ConsoleSetColours(typingColour, 0);
  ConsoleWriteFileTextAt(column, row, shown);
  size_t p = shown.size();
  // A short stored text is completed from the empty date, so every position the
  // editor may fill exists and the "-" marks stand where they belong.
  std::string text = shown + std::string(kEmptyDate).substr(p);
  uint8_t key = 0;
  do {
    key = ConsoleReadKey();
    if (key == kKeyBackspace && p >= 1) {
      if (p == 3 || p == 6) {
        --p;
        ConsoleWrite("\b");
      }
      text[p - 1] = ' ';
      ConsoleSetColours(eraseColour, 0);
      ConsoleWrite(std::string{'\b', static_cast<char>(fillChar), '\b'});
      ConsoleSetColours(typingColour, 0);
      --p;
    } else if (key >= '0' && key <= '9' && p < kDateLength) {
      if (DateDigitFits(text, p + 1, key - '0')) {
        ++p;
        text[p - 1] = static_cast<char>(key);
        ConsoleWrite(std::string(1, static_cast<char>(key)));
        // The "-" is only drawn: positions 3 and 6 keep what the text holds.
        if (p == 2 || p == 5) {
          ConsoleWrite("-");
          ++p;
        }
      }
    }
  } while (!(key == kKeyEnter && (p == kDateLength || p == 0)));
  EditResult result;
  result.text = text;
  result.exitKey = kKeyEnter;
  result.changed = changedBefore || text != shown;
  return result;
}

// Takes one character of the allowed set, confirmed by an exit key.
EditResult EditChoice(uint8_t column, uint8_t row, const std::string& allowed, uint8_t firstKey,
                      uint8_t fillChar, char current, bool changedBefore) {
  const std::string set = allowed.substr(0, 8);
  bool chosen = false;
  char choice = 0;
  bool useFirst = firstKey != 179;
  for (;;) {
    uint8_t key = useFirst ? firstKey : ConsoleReadKey();
    useFirst = false;
    key = UpperAscii(key);
    if (key != 0 && set.find(static_cast<char>(key)) != std::string::npos) {
      chosen = true;
      choice = static_cast<char>(key);
      ConsoleWriteAt(column, row, std::string(1, choice));
    } else if (key == kKeyBackspace) {
      // Backspace, the fill and backspace, chosen or not: with nothing chosen
      // the fill lands left of the field, where the cursor then waits.
      ConsoleWrite(std::string{'\b', static_cast<char>(fillChar), '\b'});
      chosen = false;
    } else if (chosen && (key == kKeyLeft || key == kKeyDown || key == kKeyRight ||
                          key == kKeyUp || key == kKeyEnter || key == kKeyEscape)) {
      ConsoleWrite(std::string{'\b', choice});
      EditResult result;
      result.text = std::string(1, choice);
      result.exitKey = key;
      result.changed = changedBefore || choice != current;
      return result;
    }
  }
}

}  // namespace tamlex::fields
