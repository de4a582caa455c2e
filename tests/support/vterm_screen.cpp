// libvterm behind the small interface the tests use.
#include "vterm_screen.h"

#include <vterm.h>

#include "base/cp437.h"
#include "base/utf8.h"

using namespace tamlex::base;

namespace {

// The cell at a 1-based position; a blank cell outside the grid.
VTermScreenCell CellAt(VTermScreen* screen, int rows, int cols, int col1, int row1) {
  VTermScreenCell cell{};
  // The zeroed cell reads as a blank through Char, and its colours count as direct ones, so
  // PaletteIndex gives -1 for them.
  if (col1 < 1 || row1 < 1 || col1 > cols || row1 > rows) return cell;
  VTermPos pos{row1 - 1, col1 - 1};
  vterm_screen_get_cell(screen, pos, &cell);
  return cell;
}

// Palette index of an indexed colour; -1 for a default or direct colour.
int PaletteIndex(const VTermColor& c, bool foreground) {
  // Foreground and background defaults have separate flags in libvterm, so the caller says which
  // one the colour is. The flag is tested before the index, so a default never passes for a
  // palette entry.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (!VTERM_COLOR_IS_INDEXED(&c)) return -1;
  return c.indexed.idx;
}

}  // namespace

VTermGrid::VTermGrid(int rows, int cols) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  // libvterm keeps this object's address for the callback, so the grid must stay where it was
  // built; the class forbids copying.
  vterm_output_set_callback(
      vt_, [](const char* s, size_t len, void* user) { static_cast<VTermGrid*>(user)->replies_.append(s, len); },
      this);
  screen_ = vterm_obtain_screen(vt_);
  // libvterm wants the screen reset once before its cells are used.
  vterm_screen_reset(screen_, 1);
}

// The screen belongs to the terminal and is freed with it.
VTermGrid::~VTermGrid() { vterm_free(vt_); }

void VTermGrid::ModelAltScreen() { vterm_screen_enable_altscreen(screen_, 1); }

void VTermGrid::Feed(const std::string& bytes) {
  if (!cp437_) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    return;
  }
  std::string shown;
  for (const char ch : bytes) {
    // A plain char may be signed, and a byte such as C4h would then be negative and pass as ASCII.
    // As unsigned it is 196 and becomes U+2500, three UTF-8 bytes but one cell. Bytes below 80h go
    // through unchanged, which keeps escape sequences whole.
    const auto b = static_cast<uint8_t>(ch);
    if (b < 0x80) {
      shown += ch;
    } else {
      AppendUtf8(shown, Cp437ToUnicode(b));
    }
  }
  vterm_input_write(vt_, shown.data(), shown.size());
}

std::string VTermGrid::TakeReplies() {
  std::string out;
  out.swap(replies_);
  return out;
}

std::u32string VTermGrid::Row(int row1) const {
  std::u32string s;
  // The result has cols_ entries even for a row outside the grid, which reads as blanks.
  for (int c = 1; c <= cols_; ++c) s.push_back(Char(c, row1));
  return s;
}

char32_t VTermGrid::Char(int col1, int row1) const {
  VTermScreenCell cell = CellAt(screen_, rows_, cols_, col1, row1);
  // A cell nothing was written to holds 0. Of a character with combining marks only the base code
  // point is returned.
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

int VTermGrid::Fg(int col1, int row1) const {
  return PaletteIndex(CellAt(screen_, rows_, cols_, col1, row1).fg, true);
}

int VTermGrid::Bg(int col1, int row1) const {
  return PaletteIndex(CellAt(screen_, rows_, cols_, col1, row1).bg, false);
}

bool VTermGrid::Blink(int col1, int row1) const {
  return CellAt(screen_, rows_, cols_, col1, row1).attrs.blink != 0;
}

bool VTermGrid::Bold(int col1, int row1) const {
  return CellAt(screen_, rows_, cols_, col1, row1).attrs.bold != 0;
}

int VTermGrid::CursorCol() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  // libvterm counts from 0, the tests from 1: the top left corner is column 1, row 1.
  return pos.col + 1;
}

int VTermGrid::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

// One code point as UTF-8 bytes.
std::string Utf8(char32_t c) {
  std::string out;
  AppendUtf8(out, c);
  return out;
}

std::string Utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) AppendUtf8(out, c);
  return out;
}
