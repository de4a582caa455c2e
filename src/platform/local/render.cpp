// The renderer: shows the screen model on the sysop's terminal. ncursesw takes
// the terminal (its type, modes and keypad), reads its keys and gives it back;
// the renderer composes what the terminal is sent itself. A flush compares the
// model with what the terminal shows (a copy kept cell by cell) and sends the
// cells that changed, the cursor and the bell in one write: CP437 glyphs as
// UTF-8; PC colours as the terminal's pen (terminal_output.h), each part of it
// only when it changes; a blank, which shows only its background, in the pen
// at hand, or a run of them erased (el, ech); every cursor motion in its
// shortest form, or as the unchanged cells in between (over the right margin
// too) when those cost less. The bottom right cell is drawn without scrolling
// the screen (automatic margins off, or the glyph pushed into the corner by an
// insert) where the terminal would wrap there. ncurses never draws after the
// start: stdscr is left untouched, and a resize or a stop and resume is
// followed by a full repaint of the model.
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>

#include "base/cp437.h"
#include "base/utf8.h"
#include "platform/dos/program.h"
#include "platform/local/screen.h"
#include "platform/local/screen_state.h"
#include "platform/local/terminal_keys.h"
#include "platform/local/terminal_output.h"

using namespace tamlex::base;
using namespace tamlex::platform::dos;

namespace tamlex::platform::local {

namespace {

// A cell as the terminal shows it: its pen and glyph (a CP437 byte, NUL as a
// blank); not known before it is first drawn or cleared. A cell of the model
// as the renderer wants it shown is one too, always known. Eight bytes and no
// padding: two cells are compared as one word.
struct ShownCell {
  TerminalPen pen;
  uint8_t ch = ' ';
  bool known = false;
};
static_assert(sizeof(ShownCell) == sizeof(uint64_t) && std::has_unique_object_representations_v<ShownCell>);

uint64_t Word(const ShownCell& cell) {
  uint64_t word;
  std::memcpy(&word, &cell, sizeof word);
  return word;
}

// The word of a cell with only its glyph set.
uint64_t GlyphWord(uint8_t ch) { return Word(ShownCell{TerminalPen{0, 0, false, false}, ch, false}); }

// The bytes of a cell that a blank shows: its background, its glyph and
// whether it is known.
const uint64_t kBlankBytes = [] {
  unsigned char bytes[sizeof(ShownCell)] = {};
  std::memset(bytes + offsetof(ShownCell, pen) + offsetof(TerminalPen, bg), 0xFF, sizeof(TerminalPen::bg));
  bytes[offsetof(ShownCell, ch)] = 0xFF;
  bytes[offsetof(ShownCell, known)] = 0xFF;
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}();

// A fixed sequence kept for a signal handler, which may not allocate.
struct Sequence {
  char bytes[256] = {};
  size_t length = 0;
};

struct RenderState {
  SCREEN* screen = nullptr;
  std::FILE* out = nullptr;
  std::FILE* in = nullptr;
  bool ownOut = false;  // files we opened ourselves and must close
  bool ownIn = false;
  TerminalCaps caps;
  TerminalPen penFor[256];  // TerminalPenFor of every attribute, on these caps
  struct GlyphBytes {
    char bytes[4];
    uint8_t length;
  } glyph[256];  // each CP437 byte's glyph in UTF-8, made when first drawn (length 0 before)
  ShownCell want[kScreenCols];  // the row being drawn as it is wanted
  uint8_t notShown[kScreenCols];  // ... and the columns of those the terminal does not show
  uint64_t penWord[256];        // each attribute's pen as a known cell's word, its glyph 0
  int cornerRow = -1, cornerCol = -1;  // the bottom right cell, where a glyph would scroll (IsCorner)
  TerminalKnown known;
  ShownCell shown[kScreenRows][kScreenCols]{};
  // The model's cells each row was last brought up to date from, on a
  // terminal of upToDateRows x upToDateCols: a row whose cells are still
  // those shows them already, and its flush has nothing to send.
  ScreenCell upToDate[kScreenRows][kScreenCols]{};
  bool rowUpToDate[kScreenRows]{};
  int upToDateRows = 0, upToDateCols = 0;
  bool repaint = true;  // the next flush clears the terminal and draws everything
  uint32_t shownChanges = 0;
  int shownBells = 0;
  int shownVisibility = -1;
  std::string buffer;  // the bytes of one flush
  // For the signal handlers: the terminal's modes before we took it and while
  // we hold it, and the strings that leave and enter full-screen mode.
  int outFd = -1;
  termios savedModes{};
  bool haveSavedModes = false;
  termios programModes{};
  bool haveProgramModes = false;
  Sequence leave, enter;
  struct sigaction savedStop {};
  bool ownStop = false;  // the stop signal (SIGTSTP) is handled here
  bool started = false;  // the start's own flush is done
  bool keypadOn = false;  // ncurses reads the keypad's sequences as keys
};

RenderState gRender;
bool gAtExitRegistered = false;
// Set by the stop handler once the program runs again.
volatile sig_atomic_t gResumed = 0;

// Appends a string to a sequence kept for a signal handler.
void AddTo(Sequence& seq, const std::string& s) {
  if (s.empty() || seq.length + s.size() >= sizeof seq.bytes) return;
  std::memcpy(seq.bytes + seq.length, s.data(), s.size());
  seq.length += s.size();
}

void WriteSequence(const Sequence& seq) {
  if (gRender.outFd < 0 || seq.length == 0) return;
  ssize_t n = write(gRender.outFd, seq.bytes, seq.length);
  (void)n;
}

// Uses the characters of the user's locale when they are UTF-8, else those
// of C.UTF-8, so wide characters work. Only LC_CTYPE: the rest of the locale
// is never used here, and loading it whole costs a dozen files at every start.
void UseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  const char* cs = nl_langinfo(CODESET);
  if (cs == nullptr || std::strcmp(cs, "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// A blank shows only its background.
bool IsBlank(uint8_t ch) { return ch == ' ' || ch == 0; }

// The cell as it is drawn: a blank takes the foreground and blink of the
// glyph before it on the row, which it does not show, so that a run of words
// and blanks in one colour costs no colour change on the terminal.
ScreenCell AsShown(const ScreenCell& cell, uint8_t textAttr) {
  if (!IsBlank(cell.ch)) return cell;
  return ScreenCell{' ', static_cast<uint8_t>((cell.attr & 0x70) | (textAttr & 0x8F))};
}

char32_t Glyph(uint8_t ch) { return ch == 0 ? U' ' : Cp437ToUnicode(ch); }

[[gnu::noinline]] void MakeGlyph(uint8_t ch) {
  std::string bytes;
  AppendUtf8(bytes, Glyph(ch));
  RenderState::GlyphBytes& glyph = gRender.glyph[ch];
  std::memcpy(glyph.bytes, bytes.data(), bytes.size());
  glyph.length = static_cast<uint8_t>(bytes.size());
}

// A CP437 byte's glyph in UTF-8, made the first time it is drawn.
inline const RenderState::GlyphBytes& GlyphOf(uint8_t ch) {
  if (gRender.glyph[ch].length == 0) MakeGlyph(ch);
  return gRender.glyph[ch];
}

// Follows the cursor after a glyph (TerminalGlyphSent), on its way along the
// row without a call.
void GlyphSent() {
  TerminalKnown& k = gRender.known;
  if (k.posKnown && !k.wrapPending && k.col < k.cols - 1) {
    ++k.col;
  } else {
    TerminalGlyphSent(gRender.caps, k);
  }
}

// Appends a glyph at the cursor and follows the cursor.
void PutGlyph(uint8_t ch, std::string& out) {
  const RenderState::GlyphBytes& glyph = GlyphOf(ch);
  for (uint8_t i = 0; i < glyph.length; ++i) out.push_back(glyph.bytes[i]);
  GlyphSent();
}

// Whether a cell is the terminal's bottom right one, where a glyph would
// scroll the screen on a terminal with automatic margins.
bool IsCorner(int row, int col) { return row == gRender.cornerRow && col == gRender.cornerCol; }

// Whether the terminal shows a cell as wanted: the same glyph in the same pen,
// or for a blank, which shows nothing but its background, a blank on it.
bool Shows(const ShownCell& shown, const ShownCell& want) {
  const uint64_t differ = Word(shown) ^ Word(want);
  return (differ & (IsBlank(want.ch) ? kBlankBytes : ~uint64_t{0})) == 0;
}

// Writing the cells from the cursor up to (not including) row, col again, as
// they are shown, when the pen the terminal has draws them so and that costs
// fewer bytes than a motion. The cells may run on over the right margin into
// the next row, where the terminal wraps by itself; a glyph must then follow
// (after a margin that waits, only a glyph is sure to land on the next row).
// The cells are weighed as far as a limit asks, and further for a larger one.
struct Rewrite {
  int row, col;           // where it goes
  int r, c;               // the next cell to weigh
  size_t bytes = 0;       // what the cells weighed so far cost
  bool possible = false;  // false: a cell on the way cannot be written so
};

Rewrite RewriteStart(int row, int col, bool glyphNext) {
  const TerminalKnown& k = gRender.known;
  Rewrite w{row, col, k.row, k.col};
  if (!k.posKnown || k.wrapPending || !k.penKnown) return w;
  const bool sameRow = k.row == row && k.col < col;
  const bool nextRow = glyphNext && gRender.caps.autoMargins && k.row + 1 == row && k.cols == kScreenCols;
  w.possible = sameRow || nextRow;
  return w;
}

// Whether the rewrite gets there for fewer bytes than limit.
bool RewriteCostsLess(Rewrite& w, size_t limit) {
  // Each cell must show its glyph as the terminal's pen draws it.
  const uint64_t pen = Word(ShownCell{gRender.known.pen, 0, true}), notGlyph = ~GlyphWord(0xFF);
  while (w.possible && (w.r != w.row || w.c != w.col) && w.bytes < limit) {
    if (w.c == kScreenCols) {
      ++w.r;
      w.c = 0;
      continue;
    }
    const ShownCell& s = gRender.shown[w.r][w.c];
    if (((Word(s) ^ pen) & notGlyph & (IsBlank(s.ch) ? kBlankBytes : ~uint64_t{0})) != 0 || IsCorner(w.r, w.c)) {
      w.possible = false;
      break;
    }
    w.bytes += GlyphOf(s.ch).length;
    ++w.c;
  }
  return w.possible && w.r == w.row && w.c == w.col && w.bytes < limit;
}

void RewriteWrite(const Rewrite& w, std::string& out) {
  for (int r = gRender.known.row, c = gRender.known.col; r != w.row || c != w.col;) {
    ShownCell& s = gRender.shown[r][c];
    s.pen = gRender.known.pen;
    PutGlyph(s.ch, out);
    if (++c == kScreenCols) {
      ++r;
      c = 0;
    }
  }
}

// Takes the cursor to a cell on the way through a flush: by the shortest
// motion, or by writing the cells in between again where that costs less.
// With glyphNext a glyph follows at once, which after a glyph in the last
// column lands at the start of the next row without any motion.
void AdvanceTo(int row, int col, bool glyphNext, std::string& out) {
  TerminalKnown& k = gRender.known;
  if (k.posKnown && !k.wrapPending && k.row == row && k.col == col) return;
  if (glyphNext && k.posKnown && k.wrapPending && k.row + 1 == row && col == 0) return;
  Rewrite rewrite = RewriteStart(row, col, glyphNext);
  // A short way forward along the row that costs less than any motion could
  // is rewritten without weighing the motions.
  const size_t floor = gRender.caps.forwardFloor;
  if (floor > 0 && rewrite.possible && k.row == row && k.col < col && RewriteCostsLess(rewrite, floor)) {
    RewriteWrite(rewrite, out);
    return;
  }
  const TerminalMotionPlan motion = TerminalPlanMotion(gRender.caps, k, row, col);
  if (RewriteCostsLess(rewrite, motion.size)) {
    RewriteWrite(rewrite, out);
    return;
  }
  TerminalMoveTo(gRender.caps, k, row, col, out, &motion);
}

// Glyphs drawn one after another, gathered and added to the flush in one
// piece before anything else is.
struct GlyphRun {
  char bytes[kScreenCols * 4 + 4];
  size_t length = 0;
  void Put(const RenderState::GlyphBytes& glyph) {
    std::memcpy(bytes + length, glyph.bytes, sizeof glyph.bytes);
    length += glyph.length;
  }
  void AddTo(std::string& out) {
    if (length == 0) return;
    out.append(bytes, length);
    length = 0;
  }
};

// The pen a blank is drawn with: its own (AsShown), or the terminal's pen with
// only the background changed, whichever costs less.
TerminalPen BlankPen(const TerminalPen& own) {
  const TerminalKnown& k = gRender.known;
  if (!k.penKnown) return own;
  // On the background at hand the pen as it is costs nothing: no pen can cost less.
  if (k.pen.bg == own.bg) return k.pen;
  TerminalPen keep = k.pen;
  keep.bg = own.bg;
  return TerminalPenCost(gRender.caps, k, keep) < TerminalPenCost(gRender.caps, k, own) ? keep : own;
}

// Puts the pen a cell needs on the terminal.
void UsePen(uint8_t ch, const TerminalPen& pen, std::string& out) {
  TerminalSetPen(gRender.caps, gRender.known, IsBlank(ch) ? BlankPen(pen) : pen, out);
}

// Draws one cell, its glyph into run where one is given. The bottom right
// cell of a terminal that would scroll there and has no way around it is
// left as it is.
void DrawCell(int row, int col, uint8_t ch, const TerminalPen& pen, std::string& out, GlyphRun* run = nullptr) {
  const TerminalCaps& caps = gRender.caps;
  TerminalKnown& k = gRender.known;
  if (IsCorner(row, col)) {
    if (!caps.rmam.empty() && !caps.smam.empty()) {
      AdvanceTo(row, col, false, out);
      UsePen(ch, pen, out);
      out += caps.rmam;
      AppendUtf8(out, Glyph(ch));
      out += caps.smam;
      k.posKnown = false;
      gRender.shown[row][col] = ShownCell{k.pen, ch, true};
      return;
    }
    const bool canInsert = (!caps.smir.empty() && !caps.rmir.empty()) || !caps.ich1.empty() || !caps.ich.empty();
    ShownCell& left = gRender.shown[row][col > 0 ? col - 1 : col];
    if (canInsert && col > 0 && left.known) {
      // The glyph goes into the cell to the left, and the glyph that belongs
      // there is inserted before it, which pushes it into the corner.
      AdvanceTo(row, col - 1, true, out);
      UsePen(ch, pen, out);
      gRender.shown[row][col] = ShownCell{k.pen, ch, true};
      PutGlyph(ch, out);
      TerminalMoveTo(caps, k, row, col - 1, out);
      UsePen(left.ch, left.pen, out);
      left.pen = k.pen;
      if (!caps.smir.empty() && !caps.rmir.empty()) {
        out += caps.smir;
        AppendUtf8(out, Glyph(left.ch));
        out += caps.rmir;
      } else {
        out += caps.ich1.empty() ? TerminalParam(caps.ich, 1) : caps.ich1;
        AppendUtf8(out, Glyph(left.ch));
      }
      k.posKnown = k.wrapPending = false;
      return;
    }
    if (!caps.pendingWrap) return;
  }
  AdvanceTo(row, col, true, out);
  UsePen(ch, pen, out);
  gRender.shown[row][col] = ShownCell{k.pen, ch, true};
  if (run == nullptr) {
    PutGlyph(ch, out);
  } else {
    // The glyphs drawn in place after it join it.
    run->Put(GlyphOf(ch));
    GlyphSent();
  }
}

// Draws a cell where the cursor already is, in the pen the terminal already
// has (for a blank, on its background): only the glyph goes out, as DrawCell
// would send it. False, with nothing done, when that does not hold.
bool DrawInPlace(int row, int col, const ShownCell& want, GlyphRun& run) {
  TerminalKnown& k = gRender.known;
  if (!k.posKnown || k.wrapPending || k.row != row || k.col != col || !k.penKnown) return false;
  const uint8_t ch = want.ch;
  const bool blank = IsBlank(ch);
  if (blank ? k.pen.bg != want.pen.bg : !(k.pen == want.pen)) return false;
  if (IsCorner(row, col)) return false;
  // A glyph is shown in the pen it wants, which is the terminal's.
  gRender.shown[row][col] = blank ? ShownCell{k.pen, ch, true} : want;
  run.Put(GlyphOf(ch));
  if (k.col < k.cols - 1) {
    ++k.col;
  } else {
    TerminalGlyphSent(gRender.caps, k);
  }
  return true;
}

// Blanks the run of cells from col on that want a blank on the same
// background by erasing them (el to the end of the row, ech within it), where
// that costs less than drawing the ones that changed. The erase starts at the
// cursor where the cells up to col are such blanks already. Returns the column
// after the run, or col when it is drawn cell by cell.
int EraseRun(int row, int col, int cols, const ShownCell* want, std::string& out) {
  const TerminalCaps& caps = gRender.caps;
  TerminalKnown& k = gRender.known;
  const int16_t bg = want[col].pen.bg;
  // Erased cells take the current background, or the default one.
  if (!caps.eraseInColour && bg != kColourDefault) return col;
  int end = col;
  while (end < cols && IsBlank(want[end].ch) && want[end].pen.bg == bg) ++end;
  int start = col;
  if (k.posKnown && !k.wrapPending && k.row == row && k.col < col) {
    start = k.col;
    for (int c = k.col; c < col && start == k.col; ++c) {
      if (!IsBlank(want[c].ch) || want[c].pen.bg != bg || IsCorner(row, c)) start = col;
    }
  }
  // el reaches the terminal's edge: only where that is the model's too.
  const bool toEdge = end == cols && cols == k.cols;
  std::string erase = toEdge ? caps.el : std::string();
  if (erase.empty() && end - start > 1) erase = TerminalStep(caps, TerminalCaps::kEch, end - start);
  if (erase.empty()) return col;
  const TerminalKnown savedKnown = k;
  ShownCell savedRow[kScreenCols];
  std::copy(std::begin(gRender.shown[row]), std::end(gRender.shown[row]), savedRow);
  // What is known goes back to before a trial.
  const auto restore = [&] {
    k = savedKnown;
    std::copy(std::begin(savedRow), std::end(savedRow), gRender.shown[row]);
  };
  // The erase's bytes: the cursor to its start, the pen, the erase.
  const auto erasing = [&] {
    std::string erased;
    AdvanceTo(row, start, false, erased);
    UsePen(' ', want[col].pen, erased);
    erased += erase;
    return erased;
  };
  // Its cost within the row, where the cursor stays at the erase's start:
  // with the motion to where drawing would have left it (drawnTo).
  const auto costWithin = [&](const std::string& erased, const TerminalKnown& drawnTo) {
    size_t cost = erased.size();
    TerminalKnown after = k;
    after.row = row;
    after.col = start;
    if (drawnTo.posKnown && drawnTo.row == row) cost += TerminalPlanMotion(caps, after, row, drawnTo.col).size;
    return cost;
  };
  const auto take = [&](const std::string& erased) {
    out += erased;
    const TerminalPen blank{kColourUnknown, k.pen.bg, false, false};
    for (int c = start; c < end; ++c) gRender.shown[row][c] = ShownCell{blank, ' ', true};
    return end;
  };
  // Drawing costs at least a byte for every cell it changes: an erase to the
  // edge that costs fewer bytes than that is taken without trying the drawing
  // (every row of a blank screen's first paint is one).
  if (toEdge) {
    size_t changed = 0;
    for (int c = col; c < end; ++c) changed += Shows(gRender.shown[row][c], want[c]) ? 0 : 1;
    if (changed > erase.size()) {
      const std::string erased = erasing();
      if (erased.size() < changed) return take(erased);
      restore();
    }
  } else {
    // ... and so is an erase within the row that costs fewer, with the motion
    // to where drawing would leave the cursor: after the last cell it changes.
    size_t changed = 0;
    int last = col;
    bool corner = false;
    for (int c = col; c < end; ++c) {
      if (Shows(gRender.shown[row][c], want[c])) continue;
      ++changed;
      last = c;
      corner = corner || IsCorner(row, c);
    }
    if (!corner && changed > erase.size()) {
      TerminalKnown drawnTo = k;
      drawnTo.posKnown = true;
      drawnTo.wrapPending = false;
      drawnTo.row = row;
      drawnTo.col = last;
      TerminalGlyphSent(caps, drawnTo);
      const std::string erased = erasing();
      if (costWithin(erased, drawnTo) < changed) return take(erased);
      restore();
    }
  }
  // What drawing the run would cost, tried on copies of what is known.
  std::string drawn;
  for (int c = col; c < end; ++c) {
    if (!Shows(gRender.shown[row][c], want[c])) DrawCell(row, c, want[c].ch, want[c].pen, drawn);
  }
  const TerminalKnown afterDrawing = k;
  restore();
  const std::string erased = erasing();
  const size_t cost = toEdge ? erased.size() : costWithin(erased, afterDrawing);
  if (cost >= drawn.size()) {
    restore();
    return col;
  }
  return take(erased);
}

// Brings one row of the terminal up to date with the model.
void DrawRow(int row, int cols, std::string& out) {
  const ScreenState& model = ScreenMutable();
  if (gRender.rowUpToDate[row] && std::memcmp(gRender.upToDate[row], model.cells[row], sizeof gRender.upToDate[row]) == 0) {
    return;
  }
  ShownCell* const want = gRender.want;
  uint8_t textAttr = 7;  // foreground and blink of the last glyph on the row
  // The cells as AsShown has them, put together as words, and those the
  // terminal does not show yet. Drawing a cell changes no cell after it but
  // those of a run it erases and steps over, so these are all that are drawn.
  const ScreenCell* const cells = model.cells[row];
  const ShownCell* const shown = gRender.shown[row];
  uint8_t* const notShown = gRender.notShown;
  int notShownCount = 0;
  for (int c = 0; c < cols; ++c) {
    const ScreenCell cell = cells[c];
    uint64_t word, compared;
    if (IsBlank(cell.ch)) {
      word = gRender.penWord[(cell.attr & 0x70) | (textAttr & 0x8F)] | GlyphWord(' ');
      compared = kBlankBytes;
    } else {
      textAttr = cell.attr;
      word = gRender.penWord[cell.attr] | GlyphWord(cell.ch);
      compared = ~uint64_t{0};
    }
    std::memcpy(static_cast<void*>(&want[c]), &word, sizeof word);
    notShown[notShownCount] = static_cast<uint8_t>(c);
    notShownCount += ((Word(shown[c]) ^ word) & compared) != 0 ? 1 : 0;
  }
  GlyphRun run;
  for (int i = 0, past = 0; i < notShownCount; ++i) {
    const int c = notShown[i];
    if (c < past) continue;  // erased with a run before it
    if (IsBlank(want[c].ch)) {
      run.AddTo(out);
      const int end = EraseRun(row, c, cols, want, out);
      if (end > c) {
        past = end;
        continue;
      }
    }
    if (DrawInPlace(row, c, want[c], run)) continue;
    run.AddTo(out);
    DrawCell(row, c, want[c].ch, want[c].pen, out, &run);
  }
  run.AddTo(out);
  std::memcpy(gRender.upToDate[row], model.cells[row], sizeof gRender.upToDate[row]);
  gRender.rowUpToDate[row] = true;
}

// Clears the terminal, which every cell then shows as a blank: in its default
// colours, or where the terminal clears in the colour at hand (bce) and the
// model's first cell is a blank, in that blank's pen, so that a blank screen
// costs nothing more.
void ClearTerminal(std::string& out) {
  const TerminalCaps& caps = gRender.caps;
  TerminalKnown& k = gRender.known;
  TerminalResetPen(caps, k, out);
  const ScreenCell& first = ScreenMutable().cells[0][0];
  const bool cleared = !caps.clear.empty();
  const TerminalPen pen = cleared && caps.eraseInColour && IsBlank(first.ch) ? gRender.penFor[AsShown(first, 7).attr] : TerminalPen{};
  TerminalSetPen(caps, k, pen, out);
  if (cleared) out += caps.clear;
  k.posKnown = cleared;
  k.wrapPending = false;
  k.row = k.col = 0;
  const uint64_t blank = Word(ShownCell{pen, ' ', cleared});
  for (auto& row : gRender.shown) {
    for (ShownCell& s : row) std::memcpy(static_cast<void*>(&s), &blank, sizeof blank);
  }
  // The rows of the model that are blanks on that background are shown already.
  bool onBackground[8];
  for (int bg = 0; bg < 8; ++bg) onBackground[bg] = gRender.penFor[bg << 4].bg == pen.bg;
  const ScreenState& model = ScreenMutable();
  for (int r = 0; r < kScreenRows; ++r) {
    bool shown = cleared;
    for (int c = 0; shown && c < kScreenCols; ++c) {
      const ScreenCell& cell = model.cells[r][c];
      shown = IsBlank(cell.ch) && onBackground[(cell.attr >> 4) & 7];
    }
    gRender.rowUpToDate[r] = shown;
    if (shown) std::memcpy(gRender.upToDate[r], model.cells[r], sizeof gRender.upToDate[r]);
  }
}

// Sends the bytes of a flush, however the terminal takes them.
void WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(gRender.outFd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{gRender.outFd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      // The terminal is gone (the keyboard sees its hang-up); what it shows
      // is no longer known.
      gRender.repaint = true;
      return;
    }
  }
}

// The stop signal (job control; the terminal is raw, so not Ctrl-Z): the
// terminal is given back as at the end, the program stops, and once it runs
// again the terminal is taken back and the next flush draws everything.
// Only async-signal-safe calls.
void OnStopSignal(int) {
  const int savedErrno = errno;
  WriteSequence(gRender.leave);
  if (gRender.outFd >= 0 && gRender.haveSavedModes) tcsetattr(gRender.outFd, TCSADRAIN, &gRender.savedModes);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  kill(getpid(), SIGTSTP);  // stops here until continued
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  struct sigaction again {};
  again.sa_handler = OnStopSignal;
  sigemptyset(&again.sa_mask);
  sigaction(SIGTSTP, &again, nullptr);
  if (gRender.outFd >= 0 && gRender.haveProgramModes) tcsetattr(gRender.outFd, TCSADRAIN, &gRender.programModes);
  WriteSequence(gRender.enter);
  gResumed = 1;
  errno = savedErrno;
}

// Handles the stop signal while the terminal is held, unless the program was
// started with it ignored or handled (saved before ncurses set its own).
void TakeStopSignal() {
  gRender.ownStop = false;
  if (gRender.savedStop.sa_handler != SIG_DFL || (gRender.savedStop.sa_flags & SA_SIGINFO) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  gRender.ownStop = sigaction(SIGTSTP, &sa, nullptr) == 0;
}

void GiveBackStopSignal() {
  if (gRender.ownStop) sigaction(SIGTSTP, &gRender.savedStop, nullptr);
  gRender.ownStop = false;
}

// Closes the files the renderer opened itself.
void CloseOwnFiles() {
  if (gRender.ownIn && gRender.in != nullptr && gRender.in != gRender.out) std::fclose(gRender.in);
  if (gRender.ownOut && gRender.out != nullptr) std::fclose(gRender.out);
  gRender.in = gRender.out = nullptr;
  gRender.ownIn = gRender.ownOut = false;
}

// Chooses the terminal files: the tty path, or standard output with standard
// input (or the controlling tty when input is redirected); reason says why not.
bool OpenTerminalFiles(const char* ttyPath, std::string& reason) {
  if (ttyPath != nullptr) {
    int fd = open(ttyPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      reason = std::string(ttyPath) + ": " + std::strerror(errno);
      return false;
    }
    if (!isatty(fd)) {
      close(fd);
      reason = std::string(ttyPath) + " is not a terminal";
      return false;
    }
    gRender.out = fdopen(fd, "r+");
    if (gRender.out == nullptr) {
      reason = std::string(ttyPath) + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    gRender.in = gRender.out;
    gRender.ownOut = gRender.ownIn = true;
    return true;
  }
  if (ProgramStdoutReserved()) {
    reason = "standard output carries the caller's line";
    return false;
  }
  if (!isatty(STDOUT_FILENO)) {
    reason = "standard output is not a terminal";
    return false;
  }
  gRender.out = stdout;
  if (isatty(STDIN_FILENO)) {
    gRender.in = stdin;
    return true;
  }
  gRender.in = std::fopen("/dev/tty", "r");
  if (gRender.in == nullptr) {
    reason = std::string("standard input is not a terminal and /dev/tty: ") + std::strerror(errno);
    return false;
  }
  gRender.ownIn = true;
  return true;
}

// The reasons a terminal cannot show the screen.
std::string UnknownTypeReason(const std::string& term) {
  return term.empty() ? "TERM is not set" : "TERM=" + term + " is not a terminal type this system knows";
}

std::string NoCursorReason(const std::string& term) { return "TERM=" + term + " cannot place the cursor"; }

std::string SizeReason(int rows, int cols) {
  return "the terminal has " + std::to_string(cols) + "x" + std::to_string(rows) + " cells";
}

bool RoomForTheWindow(int rows, int cols) { return rows >= kScreenRows - 1 && cols >= kScreenCols; }

// The room the terminal reports (its window size, overridden by LINES and
// COLUMNS as ncurses does); false when it reports no window size.
bool ReportedRoom(int fd, int& rows, int& cols) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  rows = ws.ws_row;
  cols = ws.ws_col;
  const std::string envRows = EnvGet("LINES"), envCols = EnvGet("COLUMNS");
  if (!envRows.empty()) rows = std::atoi(envRows.c_str());
  if (!envCols.empty()) cols = std::atoi(envCols.c_str());
  return true;
}

// Whether the terminal type set up last places the cursor.
bool PlacesCursor() {
  const char* cup = tigetstr("cup");
  return cup != nullptr && cup != reinterpret_cast<char*>(-1);
}

// Whether the terminal can show the screen: its type must be known and place
// the cursor, and it must have the room for the door's window, 80 x 24 (row 25
// is shown where the terminal has it; the room is the window size, overridden
// by LINES and COLUMNS as ncurses does). Asked of the terminal type alone,
// before ncurses takes the terminal, so that a terminal that cannot is left
// untouched. Reason says what is missing, the type before the room.
bool TerminalFits(const std::string& term, int fd, std::string& reason) {
  int err = 0;
  if (setupterm(term.empty() ? nullptr : term.c_str(), fd, &err) != OK) {
    reason = UnknownTypeReason(term);
    return false;
  }
  const bool placesCursor = PlacesCursor();
  int rows = tigetnum("lines"), cols = tigetnum("cols");
  del_curterm(cur_term);
  ReportedRoom(fd, rows, cols);
  if (!placesCursor) {
    reason = NoCursorReason(term);
    return false;
  }
  if (!RoomForTheWindow(rows, cols)) {
    reason = SizeReason(rows, cols);
    return false;
  }
  return true;
}

// Takes the terminal with ncurses when it can show the screen; reason says
// why not. A terminal that reports room enough is taken at once, and its type
// is asked of what ncurses loaded: the type's description is read once. Any
// other is asked about first (TerminalFits), for the reason in its order.
SCREEN* TakeTerminal(const std::string& term, std::string& reason) {
  const char* name = term.empty() ? nullptr : term.c_str();
  int rows = 0, cols = 0;
  if (!ReportedRoom(gRender.outFd, rows, cols) || !RoomForTheWindow(rows, cols)) {
    if (!TerminalFits(term, gRender.outFd, reason)) return nullptr;
    SCREEN* screen = newterm(name, gRender.out, gRender.in);
    if (screen == nullptr) reason = "TERM=" + term + " could not be set up";
    return screen;
  }
  struct sigaction savedResize {};
  const bool haveResize = sigaction(SIGWINCH, nullptr, &savedResize) == 0;
  SCREEN* screen = newterm(name, gRender.out, gRender.in);
  if (screen == nullptr) {
    reason = UnknownTypeReason(term);
    return nullptr;
  }
  if (PlacesCursor()) return screen;
  // ncurses holds back the strings that start full-screen mode until its
  // first write; letting go of the screen sends them. A type that cannot place
  // the cursor has none of them as a rule (dumb, the only one here), so the
  // terminal gets nothing. The modes and the signal handlers ncurses set are
  // put back as they were.
  reason = NoCursorReason(term);
  delscreen(screen);
  if (gRender.haveSavedModes) tcsetattr(gRender.outFd, TCSADRAIN, &gRender.savedModes);
  sigaction(SIGTSTP, &gRender.savedStop, nullptr);
  if (haveResize) sigaction(SIGWINCH, &savedResize, nullptr);
  return nullptr;
}

// Writes the last words on the terminal's normal screen, after the restore.
void WriteLastWords() {
  if (gRender.out == nullptr) return;
  for (const std::string& line : ProgramLastWordsList()) std::fprintf(gRender.out, "%s\r\n", line.c_str());
  std::fflush(gRender.out);
}

void StopAtExit() { ScreenRendererStop(); }

}  // namespace

// Takes the terminal and shows the model on it; false, with the reason, when
// there is none or it cannot show the screen.
bool ScreenRendererStart(const char* ttyPath, std::string* why) {
  if (gRender.screen != nullptr) return true;
  std::string reason;
  if (!OpenTerminalFiles(ttyPath, reason)) {
    if (why != nullptr) *why = reason;
    return false;
  }
  gRender.outFd = fileno(gRender.out);
  gRender.haveSavedModes = tcgetattr(gRender.outFd, &gRender.savedModes) == 0;
  UseUtf8Locale();
  std::string term = EnvGet("TERM");
  if (sigaction(SIGTSTP, nullptr, &gRender.savedStop) != 0) gRender.savedStop.sa_handler = SIG_IGN;
  gRender.screen = TakeTerminal(term, reason);
  if (gRender.screen == nullptr) {
    if (why != nullptr) *why = reason;
    CloseOwnFiles();
    gRender.outFd = -1;
    gRender.haveSavedModes = false;
    return false;
  }
  set_term(gRender.screen);
  raw();
  noecho();
  nonl();
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  // ncurses never draws: stdscr is marked unchanged, and from here on nothing
  // changes it, so reading keys never makes ncurses refresh (it refreshes a
  // changed window first). The clear is the renderer's first flush, in the
  // model's colours. Should ncurses ever update, it neither clears, nor moves
  // the cursor, nor looks for keys in between.
  clearok(curscr, FALSE);
  clearok(newscr, FALSE);
  clearok(stdscr, FALSE);
  leaveok(stdscr, TRUE);
  typeahead(-1);
  untouchwin(stdscr);
  // newterm holds back the strings that put the terminal into full-screen
  // mode (the screen, the scroll region, insert mode and margins set right);
  // they go out before the renderer's first write with the string that shows
  // the cursor, or where the terminal has none, with an update that draws
  // nothing. The keypad is turned on later (ScreenRendererKeypad).
  if (curs_set(1) == ERR) doupdate();
  gRender.caps = TerminalCapsRead();
  for (int attr = 0; attr < 256; ++attr) gRender.penFor[attr] = TerminalPenFor(gRender.caps, static_cast<uint8_t>(attr));
  gRender.known = TerminalKnown{};
  gRender.haveProgramModes = tcgetattr(gRender.outFd, &gRender.programModes) == 0;
  gRender.caps.lineFeedKeepsColumn = gRender.haveProgramModes && ((gRender.programModes.c_oflag & OPOST) == 0 ||
                                                                  (gRender.programModes.c_oflag & ONLCR) == 0);
  const TerminalCaps& caps = gRender.caps;
  gRender.leave = Sequence{};
  for (const std::string* cap : {&caps.sgr0, &caps.op, &caps.cnorm, &caps.rmkx, &caps.rmcup}) AddTo(gRender.leave, *cap);
  gRender.enter = Sequence{};
  for (const std::string* cap : {&caps.smcup, &caps.smkx}) AddTo(gRender.enter, *cap);
  TakeStopSignal();
  gResumed = 0;
  gRender.repaint = true;
  gRender.shownBells = ScreenMutable().bells;
  gRender.shownVisibility = -1;
  if (!gAtExitRegistered) {
    std::atexit(StopAtExit);
    gAtExitRegistered = true;
  }
  ProgramSetTerminalRestore(ScreenRendererStop, ScreenRendererEmergencyRestore);
  ProgramSetSysopTerminal(gRender.outFd);
  ProgramSetDelayHook(ScreenFlush);
  KeyboardAttachIdle();
  gRender.started = gRender.keypadOn = false;
  ScreenFlush();
  gRender.started = true;
  return true;
}

// Turns on the terminal's keypad, so that ncurses reads its sequences as keys,
// once. Building the table of the sequences costs about as much as drawing a
// screen: it waits for the first flush after the start, which the program
// sends before it sleeps for a key, unless a key is read before that.
void ScreenRendererKeypad() {
  if (gRender.screen == nullptr || gRender.keypadOn) return;
  keypad(stdscr, TRUE);
  gRender.keypadOn = true;
}

// Gives the terminal back in the state it was found in, then writes the last
// words on its normal screen.
void ScreenRendererStop() {
  if (gRender.screen == nullptr) return;
  // What was written last (the reason the door ends, say) reaches the terminal
  // before it is given back, with the attributes off and the cursor shown:
  // ncurses, which did not draw, does not know they were changed.
  ScreenFlush();
  const TerminalCaps& caps = gRender.caps;
  std::string out = caps.sgr0 + caps.op + caps.cnorm;
  WriteAll(out);
  endwin();
  WriteLastWords();
  delscreen(gRender.screen);
  gRender.screen = nullptr;
  GiveBackStopSignal();
  CloseOwnFiles();
  gRender.outFd = -1;
  gRender.haveSavedModes = gRender.haveProgramModes = false;
}

// True while the renderer holds a terminal.
bool ScreenRendererActive() { return gRender.screen != nullptr; }

// Sends the cells, cursor and bell that changed since the last flush in one
// write.
void ScreenFlush() {
  if (gRender.screen == nullptr) return;
  if (gResumed != 0) {
    gResumed = 0;
    gRender.repaint = true;
  }
  const ScreenState& model = ScreenMutable();
  const TerminalCaps& caps = gRender.caps;
  TerminalKnown& k = gRender.known;
  std::string& out = gRender.buffer;
  out.clear();
  k.rows = LINES;
  k.cols = COLS;
  gRender.cornerRow = caps.autoMargins ? k.rows - 1 : -1;
  gRender.cornerCol = k.cols - 1;
  const int rows = std::min(LINES, kScreenRows), cols = std::min(COLS, kScreenCols);
  // Every wait flushes: with no cell written since the last flush, only the
  // cursor and the bell can have changed.
  const bool cellsChanged = gRender.repaint || model.changes != gRender.shownChanges;
  gRender.shownChanges = model.changes;
  if (k.rows != gRender.upToDateRows || cols != gRender.upToDateCols) {
    for (bool& upToDate : gRender.rowUpToDate) upToDate = false;
    gRender.upToDateRows = k.rows;
    gRender.upToDateCols = cols;
  }
  if (gRender.repaint) {
    // The pens may be another terminal's since the last repaint.
    for (int attr = 0; attr < 256; ++attr) gRender.penWord[attr] = Word(ShownCell{gRender.penFor[attr], 0, true});
    ClearTerminal(out);
    gRender.repaint = false;
    gRender.shownVisibility = -1;
  }
  const int visibility = (model.cursorStart & 0x20) != 0 ? 0 : 1;
  if (visibility == 0 && gRender.shownVisibility != 0) out += caps.civis;  // before drawing
  for (int r = 0; cellsChanged && r < rows; ++r) DrawRow(r, cols, out);
  if (model.cursorRow <= rows && model.cursorCol <= cols) AdvanceTo(model.cursorRow - 1, model.cursorCol - 1, false, out);
  if (visibility == 1 && gRender.shownVisibility != 1) out += caps.cnorm;  // once it is in place
  gRender.shownVisibility = visibility;
  if (model.bells != gRender.shownBells) {
    out += caps.bel;
    gRender.shownBells = model.bells;
  }
  // An unchanged screen costs no write.
  if (!out.empty()) WriteAll(out);
  if (gRender.started) ScreenRendererKeypad();
}

// Forgets what the terminal shows so that the next flush clears it and draws
// everything.
void ScreenRendererRepaint() {
  if (gRender.screen == nullptr) return;
  gRender.repaint = true;
}

// From a signal handler: only write() and tcsetattr(), both async-signal-safe.
void ScreenRendererEmergencyRestore() {
  if (gRender.screen == nullptr || gRender.outFd < 0) return;
  WriteSequence(gRender.leave);
  if (gRender.haveSavedModes) tcsetattr(gRender.outFd, TCSANOW, &gRender.savedModes);
  size_t length = 0;
  const char* words = ProgramLastWordsText(length);
  if (length > 0) {
    ssize_t n = write(gRender.outFd, words, length);
    (void)n;
  }
}

// The rows of the model the sysop's terminal shows (0 when none does).
int ScreenRendererRows() { return gRender.screen != nullptr ? std::min(LINES, kScreenRows) : 0; }

// The descriptor keys are read from.
int ScreenRendererInputFd() {
  return gRender.screen != nullptr && gRender.in != nullptr ? fileno(gRender.in) : -1;
}

}  // namespace tamlex::platform::local
