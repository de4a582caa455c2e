// The sysop's terminal as the renderer writes to it: terminfo strings, the pen
// and the cursor motion, each change composed against what the terminal is
// known to show.
#include "platform/local/terminal_output.h"

#include <curses.h>
#include <term.h>

#include <cstring>
#include <initializer_list>

#include "base/utf8.h"
#include "platform/local/terminfo_format.h"

using namespace tamlex::base;

namespace tamlex::platform::local {

namespace {

// ANSI colour numbers of the PC colours 0-7 (black, blue, green, cyan, red,
// magenta, brown, light grey); the table is its own inverse.
constexpr int16_t kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Steps of one character are repeated at most this often before a
// parameterised motion is taken.
constexpr int kMaxRepeat = 8;

// A terminfo string without its padding ($<5>, $<2*/>): the renderer never
// waits, and a terminal that needs the delays is too slow for this screen.
std::string WithoutPadding(const char* s) {
  std::string out;
  for (size_t i = 0; s[i] != '\0'; ++i) {
    if (s[i] == '$' && s[i + 1] == '<') {
      size_t j = i + 2;
      while (s[j] != '\0' && (std::strchr("0123456789.*/", s[j]) != nullptr)) ++j;
      if (s[j] == '>' && j > i + 2) {
        i = j;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string Cap(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return WithoutPadding(s);
}

bool Flag(const char* name) { return tigetflag(name) > 0; }

// A part of a candidate motion: a string, repeated times times.
struct Piece {
  const std::string* text;
  int times = 1;
};

// A best motion not written yet: only its size is known.
struct Placed {
  bool pending = false;
  size_t size = 0;
};

// Keeps the shorter of best (or of a best not written yet, placed) and a
// candidate that exists (ok), the candidate being its pieces one after
// another; it is put together only when it wins.
void Consider(std::string& best, bool& have, bool ok, std::initializer_list<Piece> pieces, Placed* placed = nullptr) {
  if (!ok) return;
  size_t size = 0;
  for (const Piece& p : pieces) size += p.text->size() * static_cast<size_t>(p.times);
  const size_t bestSize = placed != nullptr && placed->pending ? placed->size : best.size();
  if (have && size >= bestSize) return;
  best.clear();
  for (const Piece& p : pieces) {
    for (int i = 0; i < p.times; ++i) best += *p.text;
  }
  have = true;
  if (placed != nullptr) placed->pending = false;
}

// The string that sets colour n (ANSI numbers) as foreground or background,
// expanded the first time it is asked for: setaf and setab, or the older setf
// and setb, which number the colours the PC's way.
const std::string& Colour(const TerminalCaps& caps, int n, bool background) {
  std::string& text = background ? caps.background[n] : caps.foreground[n];
  bool& made = background ? caps.backgroundMade[n] : caps.foregroundMade[n];
  if (!made) {
    const bool ansi = !caps.setaf.empty();
    const std::string& cap = ansi ? (background ? caps.setab : caps.setaf) : (background ? caps.setb : caps.setf);
    text = TerminalParam(cap, ansi ? n : kAnsiColour[n & 7] + (n & 8));
    made = true;
  }
  return text;
}

// Whether a step of one character may stand for n of them.
bool Repeats(const std::string& s, int n) { return !s.empty() && n <= kMaxRepeat; }

// The shortest way along a row from column from to column to; false when the
// terminal has none.
bool Horizontal(const TerminalCaps& caps, int from, int to, std::string& best) {
  bool have = false;
  if (from == to) {
    best.clear();
    return true;
  }
  if (!caps.hpa.empty()) Consider(best, have, true, {{&TerminalStep(caps, TerminalCaps::kHpa, to)}});
  const int n = to > from ? to - from : from - to;
  if (to > from) {
    if (!caps.cuf.empty()) Consider(best, have, true, {{&TerminalStep(caps, TerminalCaps::kCuf, n)}});
    Consider(best, have, Repeats(caps.cuf1, n), {{&caps.cuf1, n}});
  } else {
    if (!caps.cub.empty()) Consider(best, have, true, {{&TerminalStep(caps, TerminalCaps::kCub, n)}});
    Consider(best, have, Repeats(caps.cub1, n), {{&caps.cub1, n}});
    if (!caps.cr.empty()) {
      if (to == 0) {
        Consider(best, have, true, {{&caps.cr}});
      } else {
        if (!caps.cuf.empty()) Consider(best, have, true, {{&caps.cr}, {&TerminalStep(caps, TerminalCaps::kCuf, to)}});
        Consider(best, have, Repeats(caps.cuf1, to), {{&caps.cr}, {&caps.cuf1, to}});
      }
    }
  }
  return have;
}

// The shortest way up or down a column from row from to row to.
bool Vertical(const TerminalCaps& caps, int from, int to, std::string& best) {
  bool have = false;
  if (!caps.vpa.empty()) Consider(best, have, true, {{&TerminalStep(caps, TerminalCaps::kVpa, to)}});
  const int n = to > from ? to - from : from - to;
  if (to > from) {
    if (!caps.cud.empty()) Consider(best, have, true, {{&TerminalStep(caps, TerminalCaps::kCud, n)}});
    // A line feed that the tty turns into CR LF only serves where the column
    // does not matter.
    const bool keepsColumn = caps.lineFeedKeepsColumn || caps.cud1.find('\n') == std::string::npos;
    Consider(best, have, keepsColumn && Repeats(caps.cud1, n), {{&caps.cud1, n}});
  } else {
    if (!caps.cuu.empty()) Consider(best, have, true, {{&TerminalStep(caps, TerminalCaps::kCuu, n)}});
    Consider(best, have, Repeats(caps.cuu1, n), {{&caps.cuu1, n}});
  }
  return have;
}

}  // namespace

// Reads the strings and flags of the terminal type set up by ncurses.
TerminalCaps TerminalCapsRead() {
  TerminalCaps c;
  c.cup = Cap("cup");
  c.cupForm = TerminfoReadPlaceForm(c.cup);
  if (c.cupForm.numbers != 2) c.cupForm = TerminfoPlaceForm{};
  c.home = Cap("home");
  c.hpa = Cap("hpa");
  c.vpa = Cap("vpa");
  c.cuf = Cap("cuf");
  c.cuf1 = Cap("cuf1");
  c.cub = Cap("cub");
  c.cub1 = Cap("cub1");
  c.cud = Cap("cud");
  c.cud1 = Cap("cud1");
  c.cuu = Cap("cuu");
  c.cuu1 = Cap("cuu1");
  c.cr = Cap("cr");
  c.clear = Cap("clear");
  c.el = Cap("el");
  c.ech = Cap("ech");
  const std::string* const steps[TerminalCaps::kSteps] = {&c.hpa, &c.vpa, &c.cuf, &c.cub, &c.cud, &c.cuu, &c.ech};
  for (int step = 0; step < TerminalCaps::kSteps; ++step) {
    c.stepForm[step] = TerminfoReadPlaceForm(*steps[step]);
    if (c.stepForm[step].numbers != 1) c.stepForm[step] = TerminfoPlaceForm{};
  }
  c.sgr0 = Cap("sgr0");
  c.op = Cap("op");
  c.setaf = Cap("setaf");
  c.setab = Cap("setab");
  c.setf = Cap("setf");
  c.setb = Cap("setb");
  c.bold = Cap("bold");
  c.blink = Cap("blink");
  c.civis = Cap("civis");
  c.cnorm = Cap("cnorm");
  c.bel = Cap("bel");
  if (c.bel.empty()) c.bel = Cap("flash");
  c.smam = Cap("smam");
  c.rmam = Cap("rmam");
  c.smir = Cap("smir");
  c.rmir = Cap("rmir");
  c.ich = Cap("ich");
  c.ich1 = Cap("ich1");
  c.smcup = Cap("smcup");
  c.rmcup = Cap("rmcup");
  c.smkx = Cap("smkx");
  c.rmkx = Cap("rmkx");
  c.autoMargins = Flag("am");
  c.pendingWrap = Flag("xenl");
  c.moveWithAttrs = Flag("msgr");
  c.eraseInColour = Flag("bce");
  // Without sgr0 no attribute can be turned off again: none is used.
  if (c.sgr0.empty()) c.bold.clear(), c.blink.clear();
  const int colours = tigetnum("colors"), pairs = tigetnum("pairs");
  const bool ansi = !c.setaf.empty() && !c.setab.empty();
  const bool canColour = colours >= 8 && pairs > 0 && (ansi || (!c.setf.empty() && !c.setb.empty()));
  if (!ansi) c.setaf.clear(), c.setab.clear();
  if (canColour && colours >= 16 && pairs > 128) {
    c.colours = TerminalColours::k16;
  } else if (canColour && pairs >= 64) {
    c.colours = TerminalColours::k8;
  }
  const int ncv = tigetnum("ncv");
  c.noColourVideo = ncv > 0 ? ncv : 0;
  return c;
}

// The terminal's pen for a PC attribute.
TerminalPen TerminalPenFor(const TerminalCaps& caps, uint8_t attr) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  TerminalPen pen;
  pen.blink = (attr & 0x80) != 0 && !caps.blink.empty();
  switch (caps.colours) {
    case TerminalColours::k16:
      pen.fg = static_cast<int16_t>(kAnsiColour[fg & 7] + (fg & 8));
      pen.bg = kAnsiColour[bg];
      break;
    case TerminalColours::k8:
      pen.fg = kAnsiColour[fg & 7];
      pen.bg = kAnsiColour[bg];
      pen.bold = fg >= 8 && !caps.bold.empty();
      break;
    case TerminalColours::kNone:
      pen.bold = fg >= 8 && !caps.bold.empty();
      break;
  }
  if (pen.fg != kColourDefault) {
    if ((caps.noColourVideo & 8) != 0) pen.blink = false;
    if ((caps.noColourVideo & 32) != 0) pen.bold = false;
  }
  return pen;
}

// sgr0: every attribute off; whether the colours went back to the terminal's
// own is not taken for granted.
void TerminalResetPen(const TerminalCaps& caps, TerminalKnown& known, std::string& out) {
  out += caps.sgr0;
  known.penKnown = true;
  known.pen = TerminalPen{kColourUnknown, kColourUnknown, false, false};
}

// Only what differs: an attribute that must go off costs sgr0 and then the
// colours and the other attribute again.
void TerminalSetPen(const TerminalCaps& caps, TerminalKnown& known, const TerminalPen& want, std::string& out) {
  if (known.penKnown && known.pen == want) return;
  const bool colours = caps.colours != TerminalColours::kNone;
  bool reset = !known.penKnown || (known.pen.bold && !want.bold) || (known.pen.blink && !want.blink);
  const auto needsDefault = [&] {
    return colours && ((want.fg == kColourDefault && known.pen.fg != kColourDefault) ||
                       (want.bg == kColourDefault && known.pen.bg != kColourDefault));
  };
  // Without op only sgr0 gives the terminal's own colours back.
  if (caps.op.empty() && needsDefault()) reset = true;
  if (reset) {
    TerminalResetPen(caps, known, out);
    if (!colours || caps.op.empty()) known.pen.fg = known.pen.bg = kColourDefault;
  }
  if (needsDefault()) {
    out += caps.op;
    known.pen.fg = known.pen.bg = kColourDefault;
  }
  if (want.bold && !known.pen.bold) out += caps.bold;
  if (want.blink && !known.pen.blink) out += caps.blink;
  known.pen.bold = want.bold;
  known.pen.blink = want.blink;
  if (!colours) return;
  if (want.fg >= 0 && known.pen.fg != want.fg) {
    out += Colour(caps, want.fg & 15, false);
    known.pen.fg = want.fg;
  }
  if (want.bg >= 0 && known.pen.bg != want.bg) {
    out += Colour(caps, want.bg & 15, true);
    known.pen.bg = want.bg;
  }
}

// The cheapest of the motions the terminal has; cup when the place is not known.
std::string TerminalMotion(const TerminalCaps& caps, const TerminalKnown& known, int row, int col) {
  if (known.posKnown && !known.wrapPending && known.row == row && known.col == col) return {};
  // cup is the motion to beat. Its simple form is only measured here and
  // written at the end if nothing shorter is found.
  std::string best;
  Placed placed;
  if (caps.cupForm.simple) {
    placed.pending = true;
    placed.size = TerminfoPlaceSize(caps.cupForm, row, col);
  } else {
    best = TerminalParam(caps.cup, row, col);
  }
  bool have = true;
  Consider(best, have, row == 0 && col == 0 && !caps.home.empty(), {{&caps.home}}, &placed);
  if (known.posKnown && !known.wrapPending) {
    std::string across, down;
    if (row == known.row) {
      if (Horizontal(caps, known.col, col, across)) Consider(best, have, true, {{&across}}, &placed);
    } else {
      if (Vertical(caps, known.row, row, down) && Horizontal(caps, known.col, col, across)) {
        Consider(best, have, true, {{&down}, {&across}}, &placed);
      }
      if (row > known.row && !caps.cr.empty()) {
        // Back to the first column, then down: here a line feed serves,
        // however the tty translates it.
        const int n = row - known.row;
        Piece steps{&caps.cud1, n};
        if (!Repeats(caps.cud1, n)) steps = caps.cud.empty() ? Piece{nullptr} : Piece{&TerminalStep(caps, TerminalCaps::kCud, n)};
        if (steps.text != nullptr && !steps.text->empty() && Horizontal(caps, 0, col, across)) {
          Consider(best, have, true, {{&caps.cr}, steps, {&across}}, &placed);
        }
      }
    }
  }
  if (placed.pending) TerminfoPlace(caps.cupForm, row, col, best);
  return best;
}

// Moves the cursor, bold and blink off first where the terminal needs that.
void TerminalMoveTo(const TerminalCaps& caps, TerminalKnown& known, int row, int col, std::string& out,
                    const std::string* motion) {
  if (known.posKnown && !known.wrapPending && known.row == row && known.col == col) return;
  if (!caps.moveWithAttrs && known.penKnown && (known.pen.bold || known.pen.blink)) {
    TerminalResetPen(caps, known, out);
  }
  // The motion depends on the place only, not on the pen just reset.
  if (motion != nullptr) {
    out += *motion;
  } else {
    out += TerminalMotion(caps, known, row, col);
  }
  known.posKnown = true;
  known.wrapPending = false;
  known.row = row;
  known.col = col;
}

// The glyph, and where the cursor is after it.
void TerminalPutGlyph(const TerminalCaps& caps, TerminalKnown& known, char32_t glyph, std::string& out) {
  AppendUtf8(out, glyph);
  TerminalGlyphSent(caps, known);
}

void TerminalGlyphSent(const TerminalCaps& caps, TerminalKnown& known) {
  if (!known.posKnown) return;
  if (known.wrapPending) {
    // The glyph went to the start of the next row.
    known.wrapPending = false;
    known.row++;
    known.col = 0;
  }
  if (known.col < known.cols - 1) {
    ++known.col;
  } else if (!caps.autoMargins) {
    // The cursor stays in the last column.
  } else if (caps.pendingWrap) {
    known.wrapPending = true;
  } else {
    known.col = 0;
    ++known.row;
  }
}

// The step's string filled in, from the expansions already made where it can.
const std::string& TerminalStep(const TerminalCaps& caps, TerminalCaps::Step step, int n) {
  const std::string* const strings[TerminalCaps::kSteps] = {&caps.hpa, &caps.vpa, &caps.cuf, &caps.cub,
                                                            &caps.cud, &caps.cuu, &caps.ech};
  // Past the screen's size: made afresh each time.
  std::string* text = n < 0 || n > TerminalCaps::kCachedSteps ? &caps.stepPast[step] : &caps.stepText[step][n];
  if (text == &caps.stepPast[step] || !caps.stepMade[step][n]) {
    const TerminfoPlaceForm& form = caps.stepForm[step];
    if (form.simple && form.numbers == 1) {
      text->clear();
      TerminfoPlace(form, n, 0, *text);
    } else {
      *text = TerminalParam(*strings[step], n);
    }
    if (text != &caps.stepPast[step]) caps.stepMade[step][n] = true;
  }
  return *text;
}

// The expansion by the renderer's own formatter; tiparm's, copied out of its
// buffer, for the rare forms the formatter leaves to it.
std::string TerminalParam(const std::string& cap, int a, int b) {
  std::string out;
  if (cap.empty() || TerminfoExpand(cap, a, b, out)) return out;
  const char* s = tiparm(cap.c_str(), a, b);
  return s == nullptr ? std::string() : std::string(s);
}

}  // namespace tamlex::platform::local
