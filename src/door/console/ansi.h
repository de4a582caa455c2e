// The local ANSI interpreter: carries out the colour and cursor sequences of a
// display file on the local screen while the caller receives the bytes as they are.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tamlex::console {

// Longest sequence text kept; a longer sequence keeps its first bytes and its end.
constexpr size_t kAnsiMaxSequence = 255;

struct AnsiState {
  bool escapePending = false;
  bool expectBracket = false;
  char sequenceText[kAnsiMaxSequence] = {};  // the sequence so far, from its "["
  uint16_t sequenceLength = 0;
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
