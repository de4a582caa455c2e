// The caller's key sequences, as the common terminals send them:
// - VT and xterm: ESC [ n ~ for the editing keys and F1 to F12, ESC [ A..D,
//   ESC [ H and ESC [ F, and ESC O with A..D, H, F and P..S; xterm puts the
//   modifiers in parameters (ESC [ 1 ; 5 C is Ctrl-Right), taken as the plain key;
// - the Linux console: ESC [ [ A..E for F1 to F5;
// - rxvt: shifted and controlled keys ending in "$", "^" or "@" and the arrows
//   in lower case;
// - ANSI-BBS terminals (SyncTERM and its kind): ESC [ K End, ESC [ @ Insert,
//   ESC [ U and ESC [ V Page Down and Page Up, ESC O t F5.
// A sequence follows the ECMA-48 shape: ESC [ (or ESC O), parameter bytes
// 30h-3Fh, intermediate bytes 20h-2Fh, one final byte 40h-7Eh. Whatever ends in
// a final byte is one key, known or not.
#include "door/console/key_sequence.h"

#include "platform/local/keyboard.h"

using namespace tamlex::platform::local;

namespace tamlex::console {

namespace {

using Stage = KeySequence::Stage;

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kEnter = 13;

// PC scan codes of the keys the terminals send.
constexpr uint8_t kScanF2 = 60, kScanF3 = 61, kScanF4 = 62, kScanF6 = 64, kScanF7 = 65, kScanF8 = 66,
                  kScanF9 = 67, kScanF11 = 133, kScanF12 = 134;

// The keys of ESC [ n ~ by n (VT220 and xterm; 7 and 8 are rxvt's Home and End).
struct NumberedKey {
  uint16_t number;
  uint8_t scan;
};
constexpr NumberedKey kNumberedKeys[] = {
    {1, kScanHome}, {2, kScanIns},  {3, kScanDel},  {4, kScanEnd},  {5, kScanPgUp},
    {6, kScanPgDn}, {7, kScanHome}, {8, kScanEnd},  {11, kScanF1},  {12, kScanF2},
    {13, kScanF3},  {14, kScanF4},  {15, kScanF5},  {17, kScanF6},  {18, kScanF7},
    {19, kScanF8},  {20, kScanF9},  {21, kScanF10}, {23, kScanF11}, {24, kScanF12},
};

uint8_t NumberedKeyScan(uint16_t number) {
  for (const NumberedKey& k : kNumberedKeys) {
    if (k.number == number) return k.scan;
  }
  return 0;
}

// The cursor keys by final letter, upper case and rxvt's lower case.
uint8_t ArrowScan(uint8_t final) {
  switch (final) {
    case 'A': case 'a': return kScanUp;
    case 'B': case 'b': return kScanDown;
    case 'C': case 'c': return kScanRight;
    case 'D': case 'd': return kScanLeft;
    default: return 0;
  }
}

// F1 to F4 by final letter, as ESC O P..S and xterm's modified ESC [ 1 ; m P..S.
uint8_t PfScan(uint8_t final) {
  switch (final) {
    case 'P': return kScanF1;
    case 'Q': return kScanF2;
    case 'R': return kScanF3;
    case 'S': return kScanF4;
    default: return 0;
  }
}

// The key of a whole ESC [ sequence ending in final.
uint8_t CsiScan(const KeySequence& s, uint8_t final) {
  if (s.privateMarker) return 0;
  switch (final) {
    case '~':
    case '^':
    case '$':
      return NumberedKeyScan(s.first);
    case '@':
      // ESC [ @ is the ANSI-BBS Insert; with a number it is rxvt's Ctrl-Shift key.
      return s.hasParameter ? NumberedKeyScan(s.first) : kScanIns;
    case 'H': return kScanHome;
    case 'F':
    case 'K': return kScanEnd;
    case 'V': return kScanPgUp;
    case 'U': return kScanPgDn;
    default: break;
  }
  if (const uint8_t arrow = ArrowScan(final)) return arrow;
  return PfScan(final);
}

// The key of a whole ESC O sequence ending in final.
uint8_t Ss3Scan(const KeySequence& s, uint8_t final) {
  if (s.privateMarker) return 0;
  switch (final) {
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 't': return kScanF5;
    default: break;
  }
  if (const uint8_t arrow = ArrowScan(final)) return arrow;
  return PfScan(final);
}

void HandOn(KeySequenceStep& step, uint8_t b) {
  if (step.typedCount < 2) step.typed[step.typedCount++] = b;
}

// A byte with nothing held: ESC is held, anything else is typed.
void FeedFresh(KeySequence& s, uint8_t b, KeySequenceStep& step) {
  s = KeySequence{};
  if (b == kEsc) {
    s.stage = Stage::kEscape;
  } else {
    HandOn(step, b);
  }
}

void Finish(KeySequence& s, KeySequenceStep& step, uint8_t scan) {
  s = KeySequence{};
  step.ended = true;
  step.scan = scan;
}

// A parameter byte of ESC [ or ESC O: digits make the first number (kept below
// 10000), ";" and ":" separate further ones (modifiers, which are not kept).
void TakeParameter(KeySequence& s, uint8_t b) {
  s.hasParameter = true;
  if (b >= '0' && b <= '9') {
    if (!s.firstDone && s.first < 1000) s.first = static_cast<uint16_t>(s.first * 10 + (b - '0'));
  } else if (b == ';' || b == ':') {
    s.firstDone = true;
  } else {
    s.privateMarker = true;
  }
}

}  // namespace

KeySequenceStep KeySequenceFeed(KeySequence& s, uint8_t b) {
  KeySequenceStep step;
  switch (s.stage) {
    case Stage::kNone:
      FeedFresh(s, b, step);
      return step;
    case Stage::kEscape:
      if (b == '[') {
        s.stage = Stage::kCsi;
      } else if (b == 'O') {
        s.stage = Stage::kSs3;
      } else {
        // No sequence: the ESC was the Escape key, and the byte is taken anew.
        HandOn(step, kEsc);
        FeedFresh(s, b, step);
      }
      return step;
    case Stage::kLinuxF:
      if (b >= 0x40 && b <= 0x7E) {
        Finish(s, step, b >= 'A' && b <= 'E' ? static_cast<uint8_t>(kScanF1 + (b - 'A')) : 0);
      } else {
        FeedFresh(s, b, step);
      }
      return step;
    case Stage::kCsi:
    case Stage::kSs3: {
      const bool csi = s.stage == Stage::kCsi;
      if (csi && b == '[' && !s.hasParameter && !s.intermediate) {
        s.stage = Stage::kLinuxF;
        return step;
      }
      if (b >= 0x30 && b <= 0x3F && !s.intermediate) {
        TakeParameter(s, b);
        return step;
      }
      if (b == '$' && csi && s.hasParameter) {
        Finish(s, step, CsiScan(s, b));  // rxvt's shifted editing keys end in "$"
        return step;
      }
      if (b >= 0x20 && b <= 0x2F) {
        s.intermediate = true;
        return step;
      }
      if (b >= 0x40 && b <= 0x7E) {
        if (!csi && b == 'M' && !s.hasParameter) {
          // The keypad's Enter in application mode.
          s = KeySequence{};
          HandOn(step, kEnter);
          return step;
        }
        Finish(s, step, csi ? CsiScan(s, b) : Ss3Scan(s, b));
        return step;
      }
      // A control code, DEL or a byte of 80h or more cannot be part of one:
      // what was held is dropped and the byte stands on its own.
      FeedFresh(s, b, step);
      return step;
    }
  }
  return step;
}

KeySequenceStep KeySequenceExpire(KeySequence& s) {
  KeySequenceStep step;
  if (s.stage == Stage::kEscape) HandOn(step, kEsc);
  s = KeySequence{};
  return step;
}

}  // namespace tamlex::console
