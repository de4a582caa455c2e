// The sysop's terminal as the renderer writes to it: terminfo strings, the pen
// and the cursor motion, each change composed against what the terminal is
// known to show.
#include "platform/local/terminal_output.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <cstring>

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

using Plan = TerminalMotionPlan;

// What TerminfoPlaceSize gives, for the numbers a screen has without a call.
inline size_t PlaceSize(const TerminfoPlaceForm& form, int a, int b) {
  const int x = (form.secondFirst ? b : a) + form.add, y = (form.secondFirst ? a : b) + form.add;
  if (x < 0 || x > 999 || y < 0 || y > 999) return TerminfoPlaceSize(form, a, b);
  const auto digits = [](int n) -> size_t { return n < 10 ? 1 : n < 100 ? 2 : 3; };
  size_t size = form.before.size() + digits(x) + form.between.size();
  if (form.numbers == 2) size += digits(y) + form.after.size();
  return size;
}

// The bytes of a step filled in with n, measured without writing it where
// its form is simple.
size_t StepSize(const TerminalCaps& caps, TerminalCaps::Step step, int n) {
  const TerminfoPlaceForm& form = caps.stepForm[step];
  if (form.simple && form.numbers == 1) return PlaceSize(form, n, 0);
  return TerminalStep(caps, step, n).size();
}

// The best of the candidates weighed so far: a candidate that exists (ok)
// replaces it only when it is shorter, so of two as short the first stays.
template <typename Choice>
struct Best {
  Choice choice{};
  size_t size = 0;
  bool have = false;
  void Consider(bool ok, const Choice& candidate, size_t candidateSize) {
    if (!ok || (have && candidateSize >= size)) return;
    choice = candidate;
    size = candidateSize;
    have = true;
  }
};

// The shortest way along a row from column from to column to; false when the
// terminal has none.
bool Horizontal(const TerminalCaps& caps, int from, int to, Plan::Part& part, size_t& size) {
  if (from == to) {
    part = Plan::Part{};
    size = 0;
    return true;
  }
  Best<Plan::Part> best;
  if (!caps.hpa.empty()) best.Consider(true, {Plan::kHpaTo, to}, StepSize(caps, TerminalCaps::kHpa, to));
  const int n = to > from ? to - from : from - to;
  if (to > from) {
    if (!caps.cuf.empty()) best.Consider(true, {Plan::kCufBy, n}, StepSize(caps, TerminalCaps::kCuf, n));
    best.Consider(Repeats(caps.cuf1, n), {Plan::kCuf1Times, n}, caps.cuf1.size() * static_cast<size_t>(n));
  } else {
    if (!caps.cub.empty()) best.Consider(true, {Plan::kCubBy, n}, StepSize(caps, TerminalCaps::kCub, n));
    best.Consider(Repeats(caps.cub1, n), {Plan::kCub1Times, n}, caps.cub1.size() * static_cast<size_t>(n));
    if (!caps.cr.empty()) {
      if (to == 0) {
        best.Consider(true, {Plan::kCr, 0}, caps.cr.size());
      } else {
        if (!caps.cuf.empty()) {
          best.Consider(true, {Plan::kCrCufTo, to}, caps.cr.size() + StepSize(caps, TerminalCaps::kCuf, to));
        }
        best.Consider(Repeats(caps.cuf1, to), {Plan::kCrCuf1Times, to},
                      caps.cr.size() + caps.cuf1.size() * static_cast<size_t>(to));
      }
    }
  }
  part = best.choice;
  size = best.size;
  return best.have;
}

// The shortest way up or down a column from row from to row to.
bool Vertical(const TerminalCaps& caps, int from, int to, Plan::Part& part, size_t& size) {
  Best<Plan::Part> best;
  if (!caps.vpa.empty()) best.Consider(true, {Plan::kVpaTo, to}, StepSize(caps, TerminalCaps::kVpa, to));
  const int n = to > from ? to - from : from - to;
  if (to > from) {
    if (!caps.cud.empty()) best.Consider(true, {Plan::kCudBy, n}, StepSize(caps, TerminalCaps::kCud, n));
    // A line feed that the tty turns into CR LF only serves where the column
    // does not matter.
    const bool keepsColumn = caps.lineFeedKeepsColumn || caps.cud1.find('\n') == std::string::npos;
    best.Consider(keepsColumn && Repeats(caps.cud1, n), {Plan::kCud1Times, n}, caps.cud1.size() * static_cast<size_t>(n));
  } else {
    if (!caps.cuu.empty()) best.Consider(true, {Plan::kCuuBy, n}, StepSize(caps, TerminalCaps::kCuu, n));
    best.Consider(Repeats(caps.cuu1, n), {Plan::kCuu1Times, n}, caps.cuu1.size() * static_cast<size_t>(n));
  }
  part = best.choice;
  size = best.size;
  return best.have;
}

void Repeat(const std::string& s, int times, std::string& out) {
  for (int i = 0; i < times; ++i) out += s;
}

// Appends one part of a motion.
void AppendPart(const TerminalCaps& caps, const Plan::Part& part, std::string& out) {
  switch (part.form) {
    case Plan::kNoPart: break;
    case Plan::kHpaTo: out += TerminalStep(caps, TerminalCaps::kHpa, part.n); break;
    case Plan::kCufBy: out += TerminalStep(caps, TerminalCaps::kCuf, part.n); break;
    case Plan::kCuf1Times: Repeat(caps.cuf1, part.n, out); break;
    case Plan::kCubBy: out += TerminalStep(caps, TerminalCaps::kCub, part.n); break;
    case Plan::kCub1Times: Repeat(caps.cub1, part.n, out); break;
    case Plan::kCr: out += caps.cr; break;
    case Plan::kCrCufTo:
      out += caps.cr;
      out += TerminalStep(caps, TerminalCaps::kCuf, part.n);
      break;
    case Plan::kCrCuf1Times:
      out += caps.cr;
      Repeat(caps.cuf1, part.n, out);
      break;
    case Plan::kVpaTo: out += TerminalStep(caps, TerminalCaps::kVpa, part.n); break;
    case Plan::kCudBy: out += TerminalStep(caps, TerminalCaps::kCud, part.n); break;
    case Plan::kCud1Times: Repeat(caps.cud1, part.n, out); break;
    case Plan::kCuuBy: out += TerminalStep(caps, TerminalCaps::kCuu, part.n); break;
    case Plan::kCuu1Times: Repeat(caps.cuu1, part.n, out); break;
  }
}

// The least any motion forward along a row can cost: cup, hpa and cuf are
// shortest with numbers of one digit, and cuf1 is taken at least once (home
// never goes forward). Unknown (0) where one of them is not of the simple
// form, whose size cannot be told without expanding it.
size_t ForwardFloor(const TerminalCaps& c) {
  if (!c.cupForm.simple) return 0;
  size_t floor = TerminfoPlaceSize(c.cupForm, 0, 0);
  const TerminalCaps::Step steps[] = {TerminalCaps::kHpa, TerminalCaps::kCuf};
  const std::string* const strings[] = {&c.hpa, &c.cuf};
  for (int i = 0; i < 2; ++i) {
    if (strings[i]->empty()) continue;
    const TerminfoPlaceForm& form = c.stepForm[steps[i]];
    if (!form.simple || form.numbers != 1) return 0;
    floor = std::min(floor, TerminfoPlaceSize(form, 0, 0));
  }
  if (!c.cuf1.empty()) floor = std::min(floor, c.cuf1.size());
  return floor;
}

// Where the pen's bytes go: a string, or only their count.
struct CountBytes {
  size_t size = 0;
  CountBytes& operator+=(const std::string& s) {
    size += s.size();
    return *this;
  }
};

void ResetPen(const TerminalCaps& caps, TerminalKnown& known, std::string& out) { TerminalResetPen(caps, known, out); }
void ResetPen(const TerminalCaps& caps, TerminalKnown& known, CountBytes& out) {
  out += caps.sgr0;
  known.penKnown = true;
  known.pen = TerminalPen{kColourUnknown, kColourUnknown, false, false};
}

// Only what differs: an attribute that must go off costs sgr0 and then the
// colours and the other attribute again.
template <typename Out>
void SetPen(const TerminalCaps& caps, TerminalKnown& known, const TerminalPen& want, Out& out) {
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
    ResetPen(caps, known, out);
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
  c.forwardFloor = ForwardFloor(c);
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

void TerminalSetPen(const TerminalCaps& caps, TerminalKnown& known, const TerminalPen& want, std::string& out) {
  SetPen(caps, known, want, out);
}

size_t TerminalPenCost(const TerminalCaps& caps, const TerminalKnown& known, const TerminalPen& want) {
  if (known.penKnown && known.pen == want) return 0;
  TerminalKnown trial = known;
  CountBytes count;
  SetPen(caps, trial, want, count);
  return count.size;
}

// The cheapest of the motions the terminal has, weighed by their sizes; cup
// when the place is not known.
TerminalMotionPlan TerminalPlanMotion(const TerminalCaps& caps, const TerminalKnown& known, int row, int col) {
  Plan plan;
  plan.row = row;
  plan.col = col;
  if (known.posKnown && !known.wrapPending && known.row == row && known.col == col) return plan;
  // cup is the motion to beat.
  Best<Plan> best;
  plan.kind = Plan::kPlace;
  best.Consider(true, plan, caps.cupForm.simple ? PlaceSize(caps.cupForm, row, col) : TerminalParam(caps.cup, row, col).size());
  plan.kind = Plan::kHome;
  best.Consider(row == 0 && col == 0 && !caps.home.empty(), plan, caps.home.size());
  if (known.posKnown && !known.wrapPending) {
    size_t across = 0, down = 0;
    if (row == known.row) {
      plan.kind = Plan::kAcross;
      if (Horizontal(caps, known.col, col, plan.across, across)) best.Consider(true, plan, across);
    } else {
      plan.kind = Plan::kDownAcross;
      if (Vertical(caps, known.row, row, plan.down, down) && Horizontal(caps, known.col, col, plan.across, across)) {
        best.Consider(true, plan, down + across);
      }
      if (row > known.row && !caps.cr.empty()) {
        // Back to the first column, then down: here a line feed serves,
        // however the tty translates it.
        const int n = row - known.row;
        plan.kind = Plan::kCrDownAcross;
        bool steps = true;
        if (Repeats(caps.cud1, n)) {
          plan.down = {Plan::kCud1Times, n};
          down = caps.cud1.size() * static_cast<size_t>(n);
        } else if (!caps.cud.empty()) {
          plan.down = {Plan::kCudBy, n};
          down = StepSize(caps, TerminalCaps::kCud, n);
          steps = down > 0;
        } else {
          steps = false;
        }
        if (steps && Horizontal(caps, 0, col, plan.across, across)) best.Consider(true, plan, caps.cr.size() + down + across);
      }
    }
  }
  best.choice.size = best.size;
  return best.choice;
}

void TerminalAppendMotion(const TerminalCaps& caps, const TerminalMotionPlan& plan, std::string& out) {
  switch (plan.kind) {
    case Plan::kStay: break;
    case Plan::kPlace:
      if (caps.cupForm.simple) {
        TerminfoPlace(caps.cupForm, plan.row, plan.col, out);
      } else {
        out += TerminalParam(caps.cup, plan.row, plan.col);
      }
      break;
    case Plan::kHome: out += caps.home; break;
    case Plan::kAcross: AppendPart(caps, plan.across, out); break;
    case Plan::kDownAcross:
      AppendPart(caps, plan.down, out);
      AppendPart(caps, plan.across, out);
      break;
    case Plan::kCrDownAcross:
      out += caps.cr;
      AppendPart(caps, plan.down, out);
      AppendPart(caps, plan.across, out);
      break;
  }
}

// Moves the cursor, bold and blink off first where the terminal needs that.
void TerminalMoveTo(const TerminalCaps& caps, TerminalKnown& known, int row, int col, std::string& out,
                    const TerminalMotionPlan* plan) {
  if (known.posKnown && !known.wrapPending && known.row == row && known.col == col) return;
  if (!caps.moveWithAttrs && known.penKnown && (known.pen.bold || known.pen.blink)) {
    TerminalResetPen(caps, known, out);
  }
  // The motion depends on the place only, not on the pen just reset.
  if (plan != nullptr) {
    TerminalAppendMotion(caps, *plan, out);
  } else {
    TerminalAppendMotion(caps, TerminalPlanMotion(caps, known, row, col), out);
  }
  known.posKnown = true;
  known.wrapPending = false;
  known.row = row;
  known.col = col;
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
  if (n >= 0 && n <= TerminalCaps::kCachedSteps && caps.stepMade[step][n]) return caps.stepText[step][n];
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
