// What the caller's line carries for the form: no colour code that leaves the
// terminal's colours as they were, and the byte counts of the first drawing
// and of single keystrokes (printed for the record).
#include <iostream>
#include <string>

#include "editor_fixture.h"

namespace edtest {
namespace {

// Colour state of an ANSI terminal as far as the door's SGR codes go.
struct Sgr {
  int fg = 7, bg = 0;
  bool bold = false, blink = false;
  bool operator==(const Sgr&) const = default;
};

// The state after the SGR parameters bytes[from, to) on top of state.
Sgr Apply(Sgr state, const std::string& bytes, size_t from, size_t to) {
  size_t p = from;
  while (p < to) {
    size_t q = p;
    int v = 0;
    while (q < to && bytes[q] != ';') v = v * 10 + (bytes[q++] - '0');
    if (v == 0) state = Sgr{};
    if (v == 1) state.bold = true;
    if (v == 5) state.blink = true;
    if (v >= 30 && v <= 37) state.fg = v - 30;
    if (v >= 40 && v <= 47) state.bg = v - 40;
    p = q + 1;
  }
  return state;
}

// Counts the SGR sequences in bytes that change nothing on the terminal, and
// those whose change the very next one undoes.
int RedundantColourCodes(const std::string& bytes, std::string& where) {
  Sgr state;
  Sgr beforeLast;         // the state before the last SGR
  bool textSince = true;  // anything but an SGR came since the last SGR
  int redundant = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      textSince = true;
      continue;
    }
    size_t j = i + 2;
    while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) ++j;
    if (j >= bytes.size()) break;
    if (bytes[j] != 'm') {
      textSince = true;
      i = j;
      continue;
    }
    const Sgr next = Apply(state, bytes, i + 2, j);
    if (next == state) {
      ++redundant;
      where += " at " + std::to_string(i);
    } else if (!textSince && Apply(beforeLast, bytes, i + 2, j) == next) {
      ++redundant;
      where += " overridden before " + std::to_string(i);
    }
    beforeLast = state;
    state = next;
    textSince = false;
    i = j;
  }
  return redundant;
}

class BytesTest : public EditorTest {
 protected:
  // Bytes sent to the caller from opening the record through the keys given.
  size_t SentFor(const std::string& keys) {
    SetUp();
    WriteUsers({SampleUser("MEMBER 1"), SampleUser("MEMBER 2"), SampleUser("MEMBER 3")});
    UseCallerLine();
    CallerKeys(keys);
    Open("MEMBER 2");
    return gLine.sent.size();
  }
};

TEST_F(BytesTest, FormAndKeystrokesCarryNoRedundantColourCodes) {
  const size_t first = SentFor("");
  std::string where;
  EXPECT_EQ(RedundantColourCodes(gLine.sent, where), 0) << where;
  const std::string firstBytes = gLine.sent;
  EXPECT_NE(firstBytes.find("\x1b[5;14fMEMBER 2"), std::string::npos);

  const size_t moved = SentFor("2");
  EXPECT_EQ(RedundantColourCodes(gLine.sent, where), 0) << where;
  const size_t editing = SentFor("\r");
  const size_t echoed = SentFor("\rx");
  EXPECT_EQ(RedundantColourCodes(gLine.sent, where), 0) << where;
  // Typing one character into the line editor sends that character alone.
  EXPECT_EQ(echoed - editing, 1u);
  EXPECT_EQ(gLine.sent.back(), 'x');

  std::cout << "[ bytes  ] first drawing of the form (with the search progress): " << first << "\n"
            << "[ bytes  ] one move in the command loop: " << moved - first << "\n"
            << "[ bytes  ] one character echoed while editing: " << echoed - editing << "\n";
  RecordProperty("FirstDrawingBytes", static_cast<int>(first));
  RecordProperty("MoveBytes", static_cast<int>(moved - first));
  RecordProperty("EchoBytes", static_cast<int>(echoed - editing));
}

}  // namespace
}  // namespace edtest
