// Movement on the form and the cursor keys of both sides: the local arrow
// codes, the caller's two letter sets with their chooser, and the digits.
#include <string>

#include "door/console/console.h"
#include "editor/editor.h"
#include "editor/editor_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::console;
using namespace tamlex::userfile;

namespace tamlex::editor {

namespace {
// A movement target: relative to the current field or a fixed field.
struct Target {
  bool relative;
  int value;
};
constexpr Target Rel(int d) { return {true, d}; }
constexpr Target To(int f) { return {false, f}; }

struct MoveRow {
  int first, last;
  Target down, up, left, right;
};
// From fields first..last the four movement keys lead to these fields.
constexpr MoveRow kMoves[] = {
    {1, 1, To(2), To(39), To(27), To(27)},
    {2, 4, Rel(+1), Rel(-1), Rel(+26), Rel(+26)},
    {5, 12, Rel(+1), Rel(-1), Rel(+26), Rel(+14)},
    {13, 13, To(14), To(12), To(39), To(39)},
    {14, 17, Rel(+1), Rel(-1), Rel(-1), Rel(+1)},
    {18, 18, To(19), To(17), To(17), To(19)},
    {19, 19, To(20), To(2), To(5), To(31)},
    {20, 25, Rel(+1), Rel(-1), Rel(-14), Rel(+12)},
    {26, 26, To(14), To(25), To(12), To(38)},
    {27, 30, Rel(+1), Rel(-1), Rel(-26), Rel(-26)},
    {31, 38, Rel(+1), Rel(-1), Rel(-12), Rel(-26)},
    {39, 39, To(1), To(38), To(13), To(13)},
};

// Up, down, left and right letters of each set (index by kLetters*).
constexpr char kSetLetters[3][4] = {{0, 0, 0, 0}, {'P', 'H', 'K', 'M'}, {'B', 'A', 'D', 'C'}};
// Local arrow codes and the digits, by direction.
constexpr uint8_t kLocalCodes[4] = {kKeyDown, kKeyUp, kKeyLeft, kKeyRight};
constexpr char kDigits[4] = {'2', '8', '4', '6'};
}  // namespace

// "a" to "z" to upper case, every other byte unchanged.
uint8_t UpperKey(uint8_t key) { return (key >= 'a' && key <= 'z') ? static_cast<uint8_t>(key - 32) : key; }

// Reads keys, upper-cased, until one of the given ones.
uint8_t ReadKeyOf(const std::string& keys) {
  for (;;) {
    const uint8_t k = UpperKey(ConsoleReadKey());
    if (keys.find(static_cast<char>(k)) != std::string::npos) return k;
  }
}

// The field the movement key for direction leads to from field `from`.
int MoveField(int from, int direction) {
  for (const MoveRow& m : kMoves) {
    if (from < m.first || from > m.last) continue;
    const Target t = direction == kMoveDown ? m.down
                     : direction == kMoveUp ? m.up
                     : direction == kMoveLeft ? m.left
                                              : m.right;
    return t.relative ? from + t.value : t.value;
  }
  return 1;
}

// True when the key is the direction's local code, caller letter or digit.
bool KeyIsMove(uint8_t key, uint8_t source, int direction) {
  if (direction < 0 || direction > 3) return false;
  if (key == static_cast<uint8_t>(kDigits[direction])) return true;
  if (source == kKeyFromLocal) return key == kLocalCodes[direction];
  // While the choice is open no letter acts as left.
  if (direction == kMoveLeft && EditorMutable().choiceOpen) return false;
  const char letter = kSetLetters[EditorMutable().letterSet <= kLettersAnsi ? EditorMutable().letterSet : 0][direction];
  return letter != 0 && key == static_cast<uint8_t>(letter);
}

// "H" chooses the scan-code letters, "A" the ANSI letters; others leave it open.
void OfferToChooser(uint8_t key) {
  if (!EditorMutable().choiceOpen) return;
  if (key == 'H') {
    EditorMutable().letterSet = kLettersScan;
    EditorMutable().choiceOpen = false;
  } else if (key == 'A') {
    EditorMutable().letterSet = kLettersAnsi;
    EditorMutable().choiceOpen = false;
  }
}

}  // namespace tamlex::editor
