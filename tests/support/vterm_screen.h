// A terminal emulator for tests: bytes a program sent to a terminal are fed in,
// and the resulting cells, colours and cursor are read back (libvterm).
#pragma once
#include <string>

struct VTerm;
struct VTermScreen;

class VTermGrid {
 public:
  explicit VTermGrid(int rows = 24, int cols = 80);
  // Keeps a separate alternate screen, as xterm does: what a full-screen program
  // draws there is gone once it switches back to the normal screen.
  void ModelAltScreen();
  ~VTermGrid();
  VTermGrid(const VTermGrid&) = delete;
  VTermGrid& operator=(const VTermGrid&) = delete;

  // The terminal shows code page 437 instead of UTF-8: every byte from 80h on
  // is one cell, its CP437 glyph (a BBS terminal, or xterm behind luit).
  void ShowCp437() { cp437_ = true; }
  // Bytes as the terminal receives them (UTF-8 text, or CP437 after ShowCp437,
  // and escape sequences).
  void Feed(const std::string& bytes);
  // What the terminal answered to the queries among the bytes fed since the
  // last call (a cursor position report for ESC [6n, ...).
  std::string TakeReplies();
  // Row row1 (1-based) as code points, blanks included, one per column.
  std::u32string Row(int row1) const;
  // The character at a cell (1-based); a blank cell reads as ' '.
  char32_t Char(int col1, int row1) const;
  // Palette index 0-15 of a cell's colours, -1 for the terminal's default.
  int Fg(int col1, int row1) const;
  int Bg(int col1, int row1) const;
  bool Blink(int col1, int row1) const;
  bool Bold(int col1, int row1) const;
  int CursorCol() const;  // 1-based
  int CursorRow() const;
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  int rows_, cols_;
  bool cp437_ = false;
  std::string replies_;
};

// One code point as UTF-8 bytes, and a row of them.
std::string Utf8(char32_t c);
std::string Utf8(const std::u32string& s);
