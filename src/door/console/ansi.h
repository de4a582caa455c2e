// The local ANSI interpreter: carries out the colour and cursor sequences of a
// display file on the local screen while the caller receives the bytes as they are.
#pragma once
#include <cstdint>
#include <string>

namespace tamlex::console {

struct AnsiState {
  bool escapePending = false;
  bool expectBracket = false;
  std::string sequenceText;
  bool boldOn = false;
  bool blinkOn = false;
  uint16_t colourIndex = 0;
  uint16_t savedColumn = 0, savedRow = 0;
  bool resetSeen = false, attributeSeen = false, foregroundSeen = false, backgroundSeen = false;
};
const AnsiState& Ansi();  // read-only

void AnsiLocalChar(uint8_t ch);
void AnsiLocalString(const std::string& s);
void AnsiReset();
void AnsiStateReset();  // everything back to the program-start values (tests)

}  // namespace tamlex::console
