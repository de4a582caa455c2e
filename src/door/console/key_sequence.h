// The key sequences a caller's terminal sends for its cursor, editing and
// function keys, read one byte at a time. This step only finds the sequences:
// a whole one becomes the PC scan code of its key (what the local keyboard
// gives for the same key), every other byte is handed on as typed for the
// character step behind it.
#pragma once
#include <cstdint>

namespace tamlex::console {

// What the reader holds of a sequence still arriving.
struct KeySequence {
  enum class Stage : uint8_t {
    kNone,      // nothing held
    kEscape,    // ESC: a key of its own, or the start of a sequence
    kCsi,       // ESC [ and its parameters
    kLinuxF,    // ESC [ [: the Linux console's F1 to F5, one letter to come
    kSs3,       // ESC O and its parameters
  };
  Stage stage = Stage::kNone;
  uint16_t first = 0;         // the first parameter, 0 when none was given
  bool hasParameter = false;  // a parameter byte came
  bool firstDone = false;     // a ";" (or ":") ended the first parameter
  bool privateMarker = false; // "<", "=", ">" or "?": a report or a mouse event, never a key
  bool intermediate = false;  // a byte 20h-2Fh came, after which only the final may follow
};

// What one byte (or the end of the window) gives.
struct KeySequenceStep {
  uint8_t typed[2] = {0, 0};  // bytes handed on as typed, in order
  uint8_t typedCount = 0;
  bool ended = false;  // a whole sequence ended with this byte
  uint8_t scan = 0;    // its key's PC scan code; 0 when the door knows no such key
};

// Takes one byte. A byte that cannot go on with the sequence held drops it (its
// bytes are no text) and is then taken on its own; after a lone ESC it hands
// the ESC on first.
KeySequenceStep KeySequenceFeed(KeySequence& s, uint8_t b);
// The next byte did not come within the window: a lone ESC is handed on as
// Escape, a sequence cut short is dropped.
KeySequenceStep KeySequenceExpire(KeySequence& s);
// True while bytes of a sequence are held.
inline bool KeySequenceHolding(const KeySequence& s) { return s.stage != KeySequence::Stage::kNone; }

}  // namespace tamlex::console
