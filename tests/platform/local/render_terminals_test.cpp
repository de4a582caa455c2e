// The renderer on terminals of several kinds, each a pseudo-terminal read back
// through libvterm. A seeded series of changes to the screen model (glyphs,
// blanks, colours, blink, the cursor and its visibility, the bottom right
// cell, bells, repaints of a terminal that lost its contents) is flushed step
// by step, and after every flush the terminal must show the model: each
// glyph in its colours and attributes, each blank on its background, the
// cursor in place, no line scrolled away. Then what ncurses must not do: draw
// over the renderer when it reads keys or after a resize, and the terminal
// given back and taken again around a stop signal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "base/cp437.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/local/keyboard.h"
#include "platform/local/screen.h"
#include "platform/local/screen_testing.h"
#include "support/test_support.h"
#include "support/vterm_screen.h"

using namespace tamlex::base;
using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;

namespace {

namespace fs = std::filesystem;

// Written to the terminal after a flush so that the reader knows where the
// renderer's output ends (an APC string, which the emulator ignores).
const std::string kMarker = "\x1b_tamlex-end\x1b\\";

// A pseudo-terminal whose output is read all the time on a thread of its own,
// so that a flush larger than the kernel's buffer never blocks the renderer.
class Pty {
 public:
  Pty(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ok_ = openpty(&master_, &slave_, nullptr, nullptr, &ws) == 0;
    if (ok_) reader_ = std::thread([this] { Read(); });
  }
  ~Pty() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (ok_) {
      close(master_);
      close(slave_);
    }
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return ok_; }
  std::string SlaveName() const { return ttyname(slave_); }
  int Slave() const { return slave_; }

  // What the terminal received since the last call: the marker written behind
  // it shows where the renderer's output ends.
  std::string Collect() {
    if (write(slave_, kMarker.data(), kMarker.size()) != static_cast<ssize_t>(kMarker.size())) return {};
    std::unique_lock<std::mutex> lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::seconds(5),
                           [this] { return received_.find(kMarker) != std::string::npos; })) {
      ADD_FAILURE() << "terminal output stopped before the marker";
      return std::exchange(received_, {});
    }
    const size_t at = received_.find(kMarker);
    std::string got = received_.substr(0, at);
    received_.erase(0, at + kMarker.size());
    return got;
  }

  // Waits until text has arrived at or after offset from (sent by another
  // process, where no marker can follow the output); got is everything
  // received so far, and at where the text starts.
  bool WaitFor(const std::string& text, size_t from, std::string& got, size_t& at) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return received_.find(text, from) != std::string::npos; });
    got = received_;
    at = received_.find(text, from);
    return at != std::string::npos;
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  void Resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  }

 private:
  void Read() {
    char buf[8192];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      received_.append(buf, static_cast<size_t>(n));
      arrived_.notify_all();
    }
  }

  int master_ = -1, slave_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string received_;
};

// libvterm as the terminal: cells, cursor, its visibility, bells and lines
// scrolled off the top. libvterm waits at the right margin as a terminal with
// xenl does, and erases in the current background as one with bce does. A
// terminal that wraps at once is played by following each glyph written in
// the last column with CR LF while automatic margins are on; one that erases
// in its default background by erasing with that background for the moment.
class Emulator {
 public:
  Emulator(int rows, int cols, bool autoMargins, bool pendingWrap, bool eraseInColour)
      : rows_(rows), cols_(cols), wrapAtOnce_(autoMargins && !pendingWrap), eraseInColour_(eraseInColour) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.sb_pushline = [](int, const VTermScreenCell*, void* user) {
      ++static_cast<Emulator*>(user)->scrolled_;
      return 1;
    };
    callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator*>(user)->cursorVisible_ = value->boolean != 0;
      return 1;
    };
    callbacks_.bell = [](void* user) {
      ++static_cast<Emulator*>(user)->bells_;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
    if (!autoMargins) Write("\x1b[?7l");
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(const std::string& bytes) {
    if (!wrapAtOnce_ && eraseInColour_) {
      Write(bytes);
      return;
    }
    for (size_t i = 0; i < bytes.size();) {
      const size_t n = TokenLength(bytes, i);
      const std::string token = bytes.substr(i, n);
      i += n;
      const unsigned char b = static_cast<unsigned char>(token[0]);
      const bool glyph = b >= 0x20 && b != 0x7F;
      const char final = token.back();
      if (!eraseInColour_ && token.size() > 2 && token[1] == '[' && (final == 'K' || final == 'X' || final == 'J')) {
        VTermValue bg{};
        vterm_state_get_penattr(vterm_obtain_state(vt_), VTERM_ATTR_BACKGROUND, &bg);
        Write("\x1b[49m" + token);
        if (!VTERM_COLOR_IS_DEFAULT_BG(&bg.color)) Write("\x1b[48;5;" + std::to_string(bg.color.indexed.idx) + "m");
        continue;
      }
      if (token == "\x1b[?7l") autoWrap_ = false;
      if (token == "\x1b[?7h") autoWrap_ = true;
      const int col = CursorCol();
      Write(token);
      if (wrapAtOnce_ && glyph && autoWrap_ && col == cols_ - 1) Write("\r\n");
    }
  }

  void Resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
    scrolled_ = 0;
  }

  VTermScreenCell Cell(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    return cell;
  }
  int CursorRow() const { return Cursor().row; }
  int CursorCol() const { return Cursor().col; }
  bool CursorVisible() const { return cursorVisible_; }
  int Bells() const { return bells_; }
  int Scrolled() const { return scrolled_; }
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }

 private:
  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  void Write(const std::string& s) { vterm_input_write(vt_, s.data(), s.size()); }

  // The bytes of one control sequence, control character or glyph.
  static size_t TokenLength(const std::string& s, size_t i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b == 0x1B && i + 1 < s.size()) {
      const char k = s[i + 1];
      if (k == '[') {
        size_t j = i + 2;
        while (j < s.size() && (s[j] < 0x40 || s[j] > 0x7E)) ++j;
        return j + 1 - i;
      }
      if (k == '(' || k == ')') return 3;
      if (k == '_' || k == ']' || k == 'P') {
        const size_t end = s.find("\x1b\\", i + 2);
        return end == std::string::npos ? s.size() - i : end + 2 - i;
      }
      return 2;
    }
    if (b >= 0xC0) {
      size_t j = i + 1;
      while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
      return j - i;
    }
    return 1;
  }

  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  int rows_, cols_;
  bool wrapAtOnce_;
  bool eraseInColour_;
  bool autoWrap_ = true;
  bool cursorVisible_ = true;
  int bells_ = 0;
  int scrolled_ = 0;
};

enum class Colours { kNone, k8, k16 };

// A kind of terminal: a type this system knows, or one made for the test
// from a known one with some capabilities taken away or changed.
struct Kind {
  const char* name;
  const char* term;
  const char* source;  // terminfo source after the name, nullptr for a system type
  Colours colours;
  bool autoMargins, pendingWrap, eraseInColour;
  bool hidesCursor;   // has civis
  bool drawsCorner;   // can write the bottom right cell without scrolling
  bool endsInsertMode = true;  // has rmir
};

const Kind kKinds[] = {
    // Margins turned off around the corner (rmam/smam); bce, ech, el, hpa.
    {"Xterm256", "xterm-256color", nullptr, Colours::k16, true, true, true, true, true},
    // Bright as bold.
    {"Xterm8", "xterm", nullptr, Colours::k8, true, true, true, true, true},
    // 8 colours, no bce, no rmam: the corner waits at the margin.
    {"Screen", "screen", nullptr, Colours::k8, true, true, false, true, true},
    // No colours; padding in its strings; no hpa, no ech, no bce, no civis.
    {"Vt100", "vt100", nullptr, Colours::kNone, true, true, false, false, true, false},
    // Wraps at once: the corner is written by insert mode.
    {"InsertMode", "tamlex-test-irm", "smam@, rmam@, xenl@, use=xterm-256color,", Colours::k16, true, false, true,
     true, true},
    // ... or by inserting a character.
    {"InsertChar", "tamlex-test-ich", "smam@, rmam@, xenl@, smir@, rmir@, use=xterm-256color,", Colours::k16,
     true, false, true, true, true, false},
    // Waits at the margin and nothing else: the corner is written directly;
    // no hpa or vpa, and erasing only in the default background.
    {"PendingWrap", "tamlex-test-xenl",
     "smam@, rmam@, smir@, rmir@, ich@, ich1@, hpa@, vpa@, bce@, use=xterm-256color,", Colours::k16, true, true,
     false, true, true, false},
    // No automatic margins at all.
    {"NoMargins", "tamlex-test-noam", "am@, smam@, rmam@, use=xterm,", Colours::k8, false, false, true, true, true},
    // The old colour strings in PC order, and no op: the default colours by sgr0.
    {"OldColours", "tamlex-test-setf",
     "setaf@, setab@, op@, "
     "setf=\\E[3%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%p1%{6}%=%t3%e%p1%d%;m, "
     "setb=\\E[4%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%p1%{6}%=%t3%e%p1%d%;m, use=xterm,",
     Colours::k8, true, true, true, true, true},
    // Wraps at once with no way around it: the corner is left undrawn.
    {"CornerOut", "tamlex-test-bare", "smam@, rmam@, xenl@, smir@, rmir@, ich@, ich1@, use=xterm-256color,",
     Colours::k16, true, false, true, true, false, false},
    // No keypad strings (as the Linux console and the VT220): nothing of its
    // own goes out when the keypad is turned on.
    {"NoKeypad", "tamlex-test-nokx", "smkx@, rmkx@, use=xterm-256color,", Colours::k16, true, true, true, true, true},
};

// ANSI colour numbers of the PC colours 0-7.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A cell as the terminal must show it.
struct Expected {
  char32_t ch;
  bool blank;
  int fg, bg;  // palette index, -1 the terminal's default
  bool bold, blink;
};

// The model's row as it must appear: a blank takes the foreground and blink
// of the glyph before it on the row (which shows only in its pen); PC colours
// map to the terminal's as the kind allows.
void ExpectedRow(const ScreenState& m, int row, Colours colours, Expected* out) {
  uint8_t textAttr = 7;
  for (int c = 0; c < kScreenCols; ++c) {
    const ScreenCell cell = m.cells[row][c];
    const bool blank = cell.ch == ' ' || cell.ch == 0;
    if (!blank) textAttr = cell.attr;
    const uint8_t attr = blank ? static_cast<uint8_t>((cell.attr & 0x70) | (textAttr & 0x8F)) : cell.attr;
    const int fg = attr & 0x0F, bg = (attr >> 4) & 7;
    Expected e{blank ? U' ' : Cp437ToUnicode(cell.ch), blank, -1, -1, false, (attr & 0x80) != 0};
    if (colours == Colours::k16) {
      e.fg = kAnsi[fg & 7] + (fg & 8);
      e.bg = kAnsi[bg];
    } else {
      e.bold = fg >= 8;
      if (colours == Colours::k8) {
        e.fg = kAnsi[fg & 7];
        e.bg = kAnsi[bg];
      }
    }
    out[c] = e;
  }
}

int PaletteIndex(const VTermColor& c, bool fg) {
  if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -2;
}

// Control bytes made visible, for a failure message.
std::string Visible(const std::string& s, size_t max = 600) {
  std::string out;
  for (unsigned char b : s.substr(0, max)) {
    if (b == 0x1B) {
      out += "\\E";
    } else if (b < 0x20) {
      out += "^" + std::string(1, static_cast<char>(b + 64));
    } else {
      out += static_cast<char>(b);
    }
  }
  return s.size() > max ? out + "..." : out;
}

// The first cells where the terminal differs from the model, empty when none.
std::string Differences(const Emulator& t, const Kind& kind) {
  const ScreenState& m = Screen();
  std::string diffs;
  int count = 0;
  for (int r = 0; r < kScreenRows; ++r) {
    Expected want[kScreenCols];
    ExpectedRow(m, r, kind.colours, want);
    for (int c = 0; c < kScreenCols; ++c) {
      if (!kind.drawsCorner && r == kScreenRows - 1 && c == kScreenCols - 1) continue;
      const Expected& e = want[c];
      const VTermScreenCell cell = t.Cell(r, c);
      const char32_t ch = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
      const int fg = PaletteIndex(cell.fg, true), bg = PaletteIndex(cell.bg, false);
      bool same = ch == e.ch && bg == e.bg && !cell.attrs.reverse && !cell.attrs.underline && !cell.attrs.italic;
      if (!e.blank) same = same && fg == e.fg && (cell.attrs.bold != 0) == e.bold && (cell.attrs.blink != 0) == e.blink;
      if (same) continue;
      if (++count > 5) return diffs + " ...";
      char line[200];
      std::snprintf(line, sizeof line,
                    "\n  row %d col %d: shows U+%04X fg %d bg %d bold %d blink %d, model U+%04X fg %d bg %d bold %d "
                    "blink %d",
                    r + 1, c + 1, static_cast<unsigned>(ch), fg, bg, cell.attrs.bold, cell.attrs.blink,
                    static_cast<unsigned>(e.ch), e.fg, e.bg, e.bold, e.blink);
      diffs += line;
    }
  }
  return diffs;
}

// The test's terminal types, compiled into a directory of their own.
class RendererOnTerminals : public ::testing::TestWithParam<Kind> {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("tamlex_terminfo_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    std::ofstream src(dir_ / "kinds.src");
    for (const Kind& k : kKinds) {
      if (k.source != nullptr) src << k.term << "|renderer test terminal,\n\t" << k.source << "\n";
    }
    src.close();
    const std::string cmd = "tic -x -o " + dir_.string() + " " + (dir_ / "kinds.src").string() + " 2>&1";
    compiled_ = std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override {
    ASSERT_TRUE(compiled_) << "tic could not compile the test's terminal types";
    ResetAll();
    unsetenv("LINES");
    unsetenv("COLUMNS");
    if (GetParam().source != nullptr) {
      setenv("TERMINFO", dir_.c_str(), 1);
    } else {
      unsetenv("TERMINFO");
    }
    EnvOverride("TERM", GetParam().term);
  }
  void TearDown() override {
    ScreenRendererStop();
    unsetenv("TERMINFO");
    EnvOverride("TERM", "xterm-256color");
  }

  static fs::path dir_;
  static bool compiled_;
};

fs::path RendererOnTerminals::dir_;
bool RendererOnTerminals::compiled_ = false;

// One of the model changes of the series.
class Changes {
 public:
  explicit Changes(unsigned seed) : rng_(seed) {}

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(int percent) { return Pick(1, 100) <= percent; }

  uint8_t Glyph() {
    static const uint8_t kGlyphs[] = {' ', ' ', ' ', 0,    'A',  'b',  'z',  '0',  ':',  0xB0,
                                      0xB0, 0xB1, 0xC4, 0xB3, 0xDB, 0x01, 0x7F, 0xE1, 0xCD, 0xBA};
    return kGlyphs[Pick(0, sizeof kGlyphs - 1)];
  }
  // Few colours, so that runs of one pen and changes of one of its parts
  // both come up often.
  int Foreground() {
    static const int kFg[] = {7, 7, 14, 10, 11, 15, 0, 4, 9, 3};
    return kFg[Pick(0, 9)] + (Chance(15) ? 16 : 0);
  }
  int Background() {
    static const int kBg[] = {0, 0, 0, 1, 4, 7, 2};
    return kBg[Pick(0, 6)];
  }
  uint8_t Attr() { return static_cast<uint8_t>(((Foreground() & 0x10) << 3) | (Background() << 4) | (Foreground() & 0x0F)); }

  // Applies one change; true when it asks for a repaint.
  bool Apply(Emulator& t) {
    ScreenState& s = ScreenMutable();
    const int what = Pick(1, 100);
    if (what <= 30) {  // text written through the console rules: wraps, scrolls
      ScreenGotoXY(Pick(1, kScreenCols), Pick(1, kScreenRows));
      ScreenSetTextColor(Foreground());
      ScreenSetTextBackground(Background());
      std::string text;
      for (int n = Pick(1, 40); n > 0; --n) text += static_cast<char>(Glyph());
      ScreenWrite(text);
    } else if (what <= 45) {  // one part of the attribute of a block of cells
      const int r0 = Pick(0, kScreenRows - 1), c0 = Pick(0, kScreenCols - 1);
      const int r1 = std::min(kScreenRows - 1, r0 + Pick(0, 3)), c1 = std::min(kScreenCols - 1, c0 + Pick(0, 20));
      const int part = Pick(0, 3);
      const int fg = Foreground(), bg = Background();
      for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
          uint8_t& a = s.cells[r][c].attr;
          if (part == 0) a = static_cast<uint8_t>((a & 0xF0) | (fg & 0x0F));
          if (part == 1) a = static_cast<uint8_t>((a & 0x8F) | (bg << 4));
          if (part == 2) a ^= 0x80;
          if (part == 3) a = Attr();
        }
      }
      ++s.changes;
    } else if (what <= 55) {  // a window cleared to a background
      const int left = Pick(1, kScreenCols), top = Pick(1, kScreenRows);
      ScreenSetWindow(left, top, Pick(left, kScreenCols), Pick(top, kScreenRows));
      ScreenSetTextBackground(Background());
      ScreenSetTextColor(Foreground());
      ScreenClearWindow();
      ScreenSetWindow(1, 1, kScreenCols, kScreenRows);
    } else if (what <= 65) {  // the bottom right cell and its neighbour
      s.cells[kScreenRows - 1][kScreenCols - 1] = ScreenCell{Glyph(), Attr()};
      if (Chance(50)) s.cells[kScreenRows - 1][kScreenCols - 2] = ScreenCell{Glyph(), Attr()};
      ++s.changes;
    } else if (what <= 75) {  // the cursor moves, shows or hides
      s.cursorCol = Pick(1, kScreenCols);
      s.cursorRow = Pick(1, kScreenRows);
      if (Chance(40)) ScreenSetCursorShape(Chance(50) ? 0x20 : 6, 7);
    } else if (what <= 80) {
      ScreenWriteChar(7);
    } else if (what <= 85) {  // the terminal lost its contents
      t.Feed("\x1b[0;1;5;44;33m\x1b[2J\x1b[7;9Hlost\x1b[25;1Hmore");
      ScreenRendererRepaint();
      return true;
    } else if (what <= 90) {  // text that ends in the last column: the cursor wraps to the next row
      const int n = Pick(1, 6);
      ScreenGotoXY(kScreenCols - n + 1, Pick(1, kScreenRows - 1));
      ScreenSetTextColor(Foreground());
      std::string text;
      for (int i = 0; i < n; ++i) text += static_cast<char>(Glyph());
      ScreenWrite(text);
    } else {  // cells anywhere
      for (int n = Pick(1, 12); n > 0; --n) s.cells[Pick(0, kScreenRows - 1)][Pick(0, kScreenCols - 1)] = ScreenCell{Glyph(), Attr()};
      ++s.changes;
    }
    return false;
  }

 private:
  std::mt19937 rng_;
};

TEST_P(RendererOnTerminals, ShowsTheModelAfterEveryFlush) {
  const Kind& kind = GetParam();
  Pty pty(kScreenRows, kScreenCols);
  ASSERT_TRUE(pty.ok());
  Emulator t(kScreenRows, kScreenCols, kind.autoMargins, kind.pendingWrap, kind.eraseInColour);
  ASSERT_TRUE(ScreenRendererStart(pty.SlaveName().c_str()));
  t.Feed(pty.Collect());
  ASSERT_EQ(Differences(t, kind), "") << "after the start";
  Changes changes(20240611u);
  int bellsShown = 0, lastBells = Screen().bells;
  for (int step = 1; step <= 250; ++step) {
    for (int n = changes.Pick(1, 3); n > 0; --n) changes.Apply(t);
    ScreenFlush();
    const std::string out = pty.Collect();
    t.Feed(out);
    const ScreenState& m = Screen();
    if (m.bells != lastBells) ++bellsShown;
    lastBells = m.bells;
    const std::string diffs = Differences(t, kind);
    ASSERT_EQ(diffs, "") << "step " << step << ", sent: " << Visible(out);
    ASSERT_EQ(t.Scrolled(), 0) << "step " << step << " scrolled the screen, sent: " << Visible(out);
    ASSERT_EQ(t.CursorRow() + 1, m.cursorRow) << "step " << step << ", sent: " << Visible(out);
    ASSERT_EQ(t.CursorCol() + 1, m.cursorCol) << "step " << step << ", sent: " << Visible(out);
    if (kind.hidesCursor) {
      ASSERT_EQ(t.CursorVisible(), (m.cursorStart & 0x20) == 0) << "step " << step << ", sent: " << Visible(out);
    }
    ASSERT_EQ(t.Bells(), bellsShown) << "step " << step;
  }
  // Nothing changed, nothing sent.
  ScreenFlush();
  EXPECT_EQ(pty.Collect(), "");
}

// A terminal that an earlier program left with a scroll region and in insert
// mode (where the type has the strings that undo them) is set right before the
// first paint, so that the screen shows the model on every flush.
TEST_P(RendererOnTerminals, TakesOverATerminalLeftInAnotherState) {
  const Kind& kind = GetParam();
  Pty pty(kScreenRows, kScreenCols);
  ASSERT_TRUE(pty.ok());
  Emulator t(kScreenRows, kScreenCols, kind.autoMargins, kind.pendingWrap, kind.eraseInColour);
  t.Feed("\x1b[5;10r");
  ASSERT_TRUE(ScreenRendererStart(pty.SlaveName().c_str()));
  if (kind.endsInsertMode) t.Feed("\x1b[4h");
  const std::string start = pty.Collect();
  t.Feed(start);
  ASSERT_EQ(Differences(t, kind), "") << "after the start, sent: " << Visible(start);
  Changes changes(20261226u);
  for (int step = 1; step <= 60; ++step) {
    for (int n = changes.Pick(1, 3); n > 0; --n) changes.Apply(t);
    ScreenFlush();
    const std::string out = pty.Collect();
    t.Feed(out);
    ASSERT_EQ(Differences(t, kind), "") << "step " << step << ", start sent: " << Visible(start);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RendererOnTerminals, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace

// The renderer on an xterm, for what happens around it.
class RendererAround : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    unsetenv("LINES");
    unsetenv("COLUMNS");
    unsetenv("TERMINFO");
    EnvOverride("TERM", "xterm-256color");
  }
  void TearDown() override { ScreenRendererStop(); }

  // Types keys and reads them in the real idle wait, which flushes the screen
  // on its way (and returns as soon as input arrives).
  std::string TypeAndRead(Pty& pty, const std::string& typed) {
    IdleReset();
    KeyboardReset();
    ClockUseTestTime(false);
    pty.Type(typed);
    std::string keys;
    for (int rounds = 0; rounds < 20 && keys.size() < typed.size(); ++rounds) {
      while (KeyboardKeyPressed()) keys.push_back(static_cast<char>(KeyboardReadKey()));
      if (keys.size() < typed.size()) IdleWait(500);
    }
    return keys;
  }

  static void DrawSomething() {
    ScreenSetTextColor(14);
    ScreenSetTextBackground(1);
    ScreenWrite("a screen worth keeping");
    ScreenGotoXY(1, 25);
    ScreenSetTextColor(16 + 12);
    ScreenWrite("bottom row");
  }
};

const Kind kXterm = kKinds[0];

// ncurses draws a window that changed before it reads a key: reading keys,
// also after a resize, must never put its own idea of the screen over the
// renderer's, and a resize ends in the whole model drawn again.
TEST_F(RendererAround, KeysAndResizesLeaveTheScreenToTheRenderer) {
  Pty pty(kScreenRows, kScreenCols);
  ASSERT_TRUE(pty.ok());
  Emulator t(kScreenRows, kScreenCols, true, true, true);
  ASSERT_TRUE(ScreenRendererStart(pty.SlaveName().c_str()));
  DrawSomething();
  ScreenFlush();
  t.Feed(pty.Collect());
  ASSERT_EQ(Differences(t, kXterm), "");
  EXPECT_EQ(TypeAndRead(pty, "k"), "k");
  ScreenFlush();
  EXPECT_EQ(pty.Collect(), "") << "reading a key drew on the terminal";

  struct Size {
    int rows, cols;
  } const kSizes[] = {{30, 100}, {kScreenRows, kScreenCols}};
  for (const Size& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
    pty.Resize(size.rows, size.cols);
    t.Resize(size.rows, size.cols);
    t.Feed("\x1b[2J\x1b[Hgarbage");  // what a resize may leave behind
    raise(SIGWINCH);
    EXPECT_EQ(TypeAndRead(pty, "r"), "r");
    ScreenFlush();
    t.Feed(pty.Collect());
    EXPECT_EQ(Differences(t, kXterm), "");
    for (int r = 0; r < size.rows; ++r) {
      for (int c = 0; c < size.cols; ++c) {
        if (r < kScreenRows && c < kScreenCols) continue;
        const VTermScreenCell cell = t.Cell(r, c);
        EXPECT_TRUE(cell.chars[0] == 0 && PaletteIndex(cell.bg, false) == -1)
            << "outside the model at row " << r + 1 << " col " << c + 1;
      }
    }
    EXPECT_EQ(TypeAndRead(pty, "s"), "s");
    ScreenFlush();
    EXPECT_EQ(pty.Collect(), "") << "reading a key after the resize drew on the terminal";
  }
}

// A stop signal gives the terminal back (normal screen, modes, attributes and
// cursor) before the program stops; once it runs again it takes the terminal
// back and shows the whole model.
TEST_F(RendererAround, StopSignalGivesTheTerminalBackAndResumeRedraws) {
  Pty pty(kScreenRows, kScreenCols);
  ASSERT_TRUE(pty.ok());
  termios before{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
  const std::string name = pty.SlaveName();
  DrawSomething();
  ScreenSetCursorShape(0x20, 0);  // hidden
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A process group of its own, whose parent is outside it: not orphaned,
    // so the stop signal does stop it.
    setpgid(0, 0);
    ProgramSetHaltHook(nullptr);
    if (!ScreenRendererStart(name.c_str())) _exit(2);
    IdleReset();
    KeyboardReset();
    ClockUseTestTime(false);
    for (;;) {
      if (!KeyboardKeyPressed()) {
        IdleWait(1000);
        continue;
      }
      if (KeyboardReadKey() == 'q') break;
    }
    ScreenRendererStop();
    _exit(0);
  }
  std::string got;
  size_t at = 0;
  // The checks, in a function of their own so that a failed one still lets
  // the child be ended below.
  [&] {
    ASSERT_TRUE(pty.WaitFor("bottom row", 0, got, at)) << "the child never drew: " << Visible(got);
    kill(child, SIGTSTP);
    ASSERT_TRUE(pty.WaitFor("\x1b[?1049l", at, got, at)) << Visible(got);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    EXPECT_TRUE(WIFSTOPPED(status));
    const std::string leaving = got.substr(got.find("bottom row"));
    EXPECT_NE(leaving.find("\x1b[?25h"), std::string::npos) << "cursor shown again: " << Visible(leaving);
    EXPECT_NE(leaving.find("\x1b(B\x1b[m"), std::string::npos) << "attributes off: " << Visible(leaving);
    termios stopped{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &stopped), 0);
    EXPECT_EQ(stopped.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO)) << "modes given back";

    const size_t resumeFrom = got.size();
    kill(child, SIGCONT);
    // Full-screen mode taken back, then the whole model.
    size_t enter = 0, drawn = 0;
    EXPECT_TRUE(pty.WaitFor("\x1b[?1049h", resumeFrom, got, enter) && pty.WaitFor("bottom row", enter, got, drawn))
        << Visible(got.substr(resumeFrom));
    termios resumed{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &resumed), 0);
    EXPECT_EQ(resumed.c_lflag & (ICANON | ECHO), 0u) << "the program's modes taken back";
    Emulator t(kScreenRows, kScreenCols, true, true, true);
    t.Feed(got.substr(resumeFrom));
    EXPECT_EQ(Differences(t, kXterm), "");
    EXPECT_FALSE(t.CursorVisible());
  }();
  kill(child, SIGCONT);  // harmless when it runs
  // q ends the child, which gives the terminal back; one that does not is
  // ended here rather than waited for.
  const size_t from = got.size();
  pty.Type("q");
  if (!pty.WaitFor("\x1b[?1049l", from, got, at)) {
    ADD_FAILURE() << "the child did not end on q: " << Visible(got.substr(from));
    kill(child, SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
