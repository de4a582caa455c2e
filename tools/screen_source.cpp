// The screen source compiler behind mkscreens.
#include "screen_source.h"

#include <array>
#include <cstdio>

#include "base/cp437.h"
#include "base/utf8.h"
#include "formats/screen_dat.h"

using namespace tamlex::base;
using namespace tamlex::formats;

namespace {

constexpr int kCols = 80, kRows = 24;

// ANSI colour number of a PC colour index 0-7.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = 7, bg = 0;
};

// Parses a whole decimal number in [0, limit]; false otherwise.
bool SmallNumber(const std::string& s, int limit, int& value) {
  if (s.empty() || s.size() > 2) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= limit;
}

// Applies the inside of one {...} to the colours; false when it is not known markup.
bool ApplyMarkup(const std::string& inside, uint8_t& fg, uint8_t& bg) {
  size_t start = 0;
  uint8_t newFg = fg, newBg = bg;
  while (start <= inside.size()) {
    size_t comma = inside.find(',', start);
    if (comma == std::string::npos) comma = inside.size();
    const std::string item = inside.substr(start, comma - start);
    int value = 0;
    if (item.rfind("fg=", 0) == 0 && SmallNumber(item.substr(3), 15, value)) {
      newFg = static_cast<uint8_t>(value);
    } else if (item.rfind("bg=", 0) == 0 && SmallNumber(item.substr(3), 7, value)) {
      newBg = static_cast<uint8_t>(value);
    } else {
      return false;
    }
    start = comma + 1;
  }
  fg = newFg;
  bg = newBg;
  return true;
}

// The colour sequence for fg on bg, built from a reset so no state carries over.
std::string ColourSequence(uint8_t fg, uint8_t bg) {
  std::string s = "\x1b[0;";
  if (fg >= 8) s += "1;";
  s += std::to_string(30 + kAnsiOfPc[fg % 8]) + ";" + std::to_string(40 + kAnsiOfPc[bg]) + "m";
  return s;
}

// Reads one picture line into the row's cells; false with the reason.
bool ReadPictureLine(const std::string& line, std::array<Cell, kCols>& row, uint8_t& fg, uint8_t& bg,
                     std::string& why) {
  size_t pos = 0;
  int col = 0;
  while (pos < line.size()) {
    if (line[pos] == '{') {
      if (pos + 1 < line.size() && line[pos + 1] == '{') {
        pos += 1;  // the second brace is the literal character, read below
      } else {
        const size_t close = line.find('}', pos);
        if (close == std::string::npos) {
          why = "unclosed markup";
          return false;
        }
        const std::string inside = line.substr(pos + 1, close - pos - 1);
        if (!ApplyMarkup(inside, fg, bg)) {
          why = "unknown markup {" + inside + "}";
          return false;
        }
        pos = close + 1;
        continue;
      }
    }
    char32_t cp = 0;
    if (!Utf8Next(line, pos, cp)) {
      why = "malformed UTF-8 at column " + std::to_string(col + 1);
      return false;
    }
    uint8_t byte = 0;
    if (!ScreenCp437(cp, byte)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
      why = std::string("character ") + hex + " has no code page 437 form";
      return false;
    }
    if (col >= kCols) {
      why = "line longer than 80 columns";
      return false;
    }
    row[col++] = Cell{byte, fg, bg};
  }
  return true;
}

// True when a cell must be drawn: anything but a blank on black.
bool Drawn(const Cell& c) { return !(c.ch == ' ' && c.bg == 0); }

}  // namespace

// The code page 437 byte of a source character.
bool ScreenCp437(char32_t cp, uint8_t& byte) {
  if (cp >= 32 && cp <= 126) {
    byte = static_cast<uint8_t>(cp);
    return true;
  }
  // Below 128 only printable ASCII, taken above; '?' stands for no CP437 form.
  byte = UnicodeToCp437(cp);
  return byte >= 128 && byte != kSectionMark && byte != 255;
}

// Compiles one source into a section.
bool ScreenSourceCompile(const std::string& source, std::string& section, std::string& error) {
  std::vector<std::array<Cell, kCols>> cells(kRows);
  uint8_t fg = 7, bg = 0;
  int rowCount = 0;
  size_t lineNumber = 0;
  size_t pos = 0;
  while (pos < source.size()) {
    size_t end = source.find('\n', pos);
    if (end == std::string::npos) end = source.size();
    std::string line = source.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(";;", 0) == 0) continue;
    std::string why;
    if (rowCount >= kRows) {
      why = "more than 24 screen rows";
    } else if (ReadPictureLine(line, cells[rowCount], fg, bg, why)) {
      if (Drawn(cells[rowCount][kCols - 1])) {
        why = "column 80 is left free (a terminal would wrap there)";
      } else {
        ++rowCount;
        continue;
      }
    }
    error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  }
  section = "\x1b[0;37;40m\x1b[2J\x1b[1;1H";
  int curFg = 7, curBg = 0;
  for (int r = 0; r < rowCount; ++r) {
    bool placed = false;
    for (int c = 0; c < kCols; ++c) {
      const Cell& cell = cells[r][c];
      if (!Drawn(cell)) {
        placed = false;
        continue;
      }
      if (!placed) {
        section += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
        placed = true;
      }
      if (cell.fg != curFg || cell.bg != curBg) {
        section += ColourSequence(cell.fg, cell.bg);
        curFg = cell.fg;
        curBg = cell.bg;
      }
      section.push_back(static_cast<char>(cell.ch));
    }
  }
  section += "\x1b[0m";
  return true;
}

std::string ScreenJoin(const std::vector<std::string>& sections) { return ScreenDatJoin(sections); }
