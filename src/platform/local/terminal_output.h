// Inside the local screen library: the sysop's terminal as the renderer writes
// to it. Its terminfo strings are read once; the bytes that set the pen
// (colours, bold, blink) and move the cursor are composed against what the
// terminal is known to show, so that only real changes are sent and each
// motion takes the shortest form the terminal offers.
#pragma once
#include <cstdint>
#include <string>

#include "platform/local/terminfo_format.h"

namespace tamlex::platform::local {

enum class TerminalColours { kNone, k8, k16 };

// The terminal's strings with their padding removed (empty: it lacks one) and
// the flags that say how it behaves.
struct TerminalCaps {
  std::string cup, home, hpa, vpa, cuf, cuf1, cub, cub1, cud, cud1, cuu, cuu1, cr;
  TerminfoPlaceForm cupForm;  // cup read once, where it is that simple (two numbers)
  std::string clear, el, ech, sgr0, op, setaf, setab, setf, setb, bold, blink;
  std::string civis, cnorm, bel;
  std::string smam, rmam, smir, rmir, ich, ich1;
  std::string smcup, rmcup, smkx, rmkx;
  bool autoMargins = false;  // am: a glyph in the last column moves the cursor on
  bool pendingWrap = false;  // xenl: ... but only when the next glyph comes
  bool moveWithAttrs = false;  // msgr: the cursor may move while bold or blink is on
  bool eraseInColour = false;  // bce: erased cells take the current background
  bool lineFeedKeepsColumn = false;  // the tty sends a line feed as it is (no ONLCR)
  TerminalColours colours = TerminalColours::kNone;
  // The strings that set each colour (ANSI numbers 0-15) as foreground and as
  // background, each expanded the first time it is used (TerminalSetPen).
  mutable std::string foreground[16], background[16];
  mutable bool foregroundMade[16] = {}, backgroundMade[16] = {};
  int noColourVideo = 0;  // ncv: attributes lost with colours (8 blink, 32 bold)
  // The one-parameter motions and erases expanded for 0..kCachedSteps, each
  // the first time it is asked for (TerminalStep).
  static constexpr int kCachedSteps = 80;
  enum Step { kHpa, kVpa, kCuf, kCub, kCud, kCuu, kEch, kSteps };
  mutable std::string stepText[kSteps][kCachedSteps + 1];
  mutable bool stepMade[kSteps][kCachedSteps + 1] = {};
  mutable std::string stepPast[kSteps];  // the last step asked for past kCachedSteps
  TerminfoPlaceForm stepForm[kSteps];    // each step read once, where it is that simple
  // No motion forward along a row costs fewer bytes than this (0: not known,
  // where a string it depends on is not of the simple form).
  size_t forwardFloor = 0;
};

// Reads them from the terminal type ncurses has set up.
TerminalCaps TerminalCapsRead();

constexpr int16_t kColourDefault = -1;  // the terminal's own colour
constexpr int16_t kColourUnknown = -2;  // not known (after sgr0)

// What a cell is drawn with; colours are the terminal's numbers (ANSI order),
// kColourDefault for the terminal's own. A blank shows only its background.
struct TerminalPen {
  int16_t fg = kColourDefault, bg = kColourDefault;
  bool bold = false, blink = false;
  bool operator==(const TerminalPen&) const = default;
};

// The pen of a PC text attribute (bits 0-3 foreground, 4-6 background, 7
// blink) on this terminal. With 16 colours each PC colour is its own; with 8,
// bright is drawn bold; without colours only bold (for bright) and blink
// remain. PC colours are always sent as colours, light grey on black too: the
// terminal's own colours are only what it is cleared to.
TerminalPen TerminalPenFor(const TerminalCaps& caps, uint8_t attr);

// What the renderer knows the terminal shows besides its cells.
struct TerminalKnown {
  bool penKnown = false;
  TerminalPen pen;
  bool posKnown = false;
  int row = 0, col = 0;      // 0-based
  // A glyph went into the last column of a terminal that waits there (xenl):
  // the next glyph goes to the start of the next row, and only an absolute
  // motion is sure to land where it should.
  bool wrapPending = false;
  int rows = 25, cols = 80;  // the terminal's size
};

// Appends what turns the pen into want: sgr0 (and the colours again) only when
// an attribute must go off, op only when a colour must go back to the
// terminal's own, each other colour only when it differs. A colour of want
// that is kColourUnknown is left as it is (for a blank's foreground).
void TerminalSetPen(const TerminalCaps& caps, TerminalKnown& known, const TerminalPen& want, std::string& out);
// The number of bytes TerminalSetPen would append, with nothing changed.
size_t TerminalPenCost(const TerminalCaps& caps, const TerminalKnown& known, const TerminalPen& want);
// Appends sgr0; the colours are then not known.
void TerminalResetPen(const TerminalCaps& caps, TerminalKnown& known, std::string& out);
// A motion chosen by the size of its bytes and written only once it is taken:
// a place (cup), home, or a way across a row, down or up a column and across,
// or back to the first column, down and across. Each part is one string,
// filled in with n or repeated n times.
struct TerminalMotionPlan {
  enum Kind : uint8_t { kStay, kPlace, kHome, kAcross, kDownAcross, kCrDownAcross };
  enum Form : uint8_t { kNoPart, kHpaTo, kCufBy, kCuf1Times, kCubBy, kCub1Times, kCr, kCrCufTo, kCrCuf1Times,
                        kVpaTo, kCudBy, kCud1Times, kCuuBy, kCuu1Times };
  struct Part {
    Form form = kNoPart;
    int n = 0;
  };
  Kind kind = kStay;
  Part down, across;
  int row = 0, col = 0;  // where it goes
  size_t size = 0;       // its bytes
};
// The shortest motion that takes the cursor to row, col (0-based) from where
// it is: cup, home, hpa/vpa, cuf/cub, cud/cuu or cr with relative steps; cup
// or home when the place is not known or a wrap is pending. Of two as short,
// the one weighed first (in that order) is taken. Nothing is written.
TerminalMotionPlan TerminalPlanMotion(const TerminalCaps& caps, const TerminalKnown& known, int row, int col);
// Appends the bytes of a planned motion.
void TerminalAppendMotion(const TerminalCaps& caps, const TerminalMotionPlan& plan, std::string& out);
// Appends the motion (the one given, when it is planned already) and notes
// the new place. Bold or blink go off first on a terminal that cannot move
// with them on.
void TerminalMoveTo(const TerminalCaps& caps, TerminalKnown& known, int row, int col, std::string& out,
                    const TerminalMotionPlan* plan = nullptr);
// Where the cursor is after a glyph sent at it: past the last column it
// wraps (am), waits at the margin for the next glyph (xenl) or stays there.
void TerminalGlyphSent(const TerminalCaps& caps, TerminalKnown& known);
// A parameterised string (cup and the like) filled in; empty when the
// terminal lacks it.
std::string TerminalParam(const std::string& cap, int a, int b = 0);
// One of the one-parameter motions or erases filled in with n, expanded only
// the first time for each n up to kCachedSteps.
const std::string& TerminalStep(const TerminalCaps& caps, TerminalCaps::Step step, int n);

}  // namespace tamlex::platform::local
