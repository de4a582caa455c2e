// The in-place line editors for every kind of field of the user form. Each takes
// a position, colours, a fill character and a changed flag, shows the value,
// takes keys until an exit key, and returns the new value, the exit key and the
// flag (set when the value differs, otherwise as passed in).
#pragma once
#include <cstdint>
#include <string>

namespace tamlex::fields {

struct EditResult {
  std::string text;
  uint8_t exitKey = 0;
  bool changed = false;
};

EditResult EditText(uint8_t maxLength, uint8_t minLength, uint8_t typingColour, uint8_t eraseColour,
                    const std::string& initial, uint8_t column, uint8_t row, uint8_t fillChar,
                    bool changedBefore);
EditResult EditWord(const std::string& initial, uint8_t column, uint8_t row, uint8_t typingColour,
                    uint8_t eraseColour, uint8_t fillChar, bool changedBefore, uint16_t maximum);
EditResult EditLong(const std::string& initial, uint8_t column, uint8_t row, uint8_t typingColour,
                    uint8_t eraseColour, uint8_t fillChar, bool changedBefore);
EditResult EditByte(const std::string& initial, uint8_t column, uint8_t row, uint8_t typingColour,
                    uint8_t eraseColour, uint8_t fillChar, bool changedBefore);
EditResult EditPhone(const std::string& initial, uint8_t column, uint8_t row, uint8_t typingColour,
                     uint8_t eraseColour, uint8_t fillChar, bool changedBefore);
// No exit key: the date can only be left with Enter (exitKey is 13).
EditResult EditDate(const std::string& initial, uint8_t column, uint8_t row, uint8_t typingColour,
                    uint8_t eraseColour, uint8_t fillChar, bool changedBefore);
// firstKey 179 means none. The result text is the one chosen character.
EditResult EditChoice(uint8_t column, uint8_t row, const std::string& allowed, uint8_t firstKey,
                      uint8_t fillChar, char current, bool changedBefore);

constexpr uint8_t kDaysInMonth[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace tamlex::fields
