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

// What the refusal of the mark says, with the way out.
const char* const kMarkRefused =
    "byte FDh (the glyph \xC2\xB2) is Screen.dat's section mark and would split the file there; "
    "draw another glyph or give mkscreens --replace-mark GLYPH";

// Reads one picture line into the row's cells; false with the reason and the
// column (1-based) at fault, 0 for the whole line.
bool ReadPictureLine(const std::string& line, std::array<Cell, kCols>& row, uint8_t& fg, uint8_t& bg,
                     uint8_t markReplacement, std::string& why, int& faultColumn) {
  size_t pos = 0;
  int col = 0;
  faultColumn = 0;
  while (pos < line.size()) {
    faultColumn = col + 1;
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
    if (UnicodeToCp437(cp) == kSectionMark && cp > 0x7F) {
      if (markReplacement == 0) {
        why = kMarkRefused;
        return false;
      }
      byte = markReplacement;
    } else if (!ScreenCp437(cp, byte)) {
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
  faultColumn = 0;
  return true;
}

// The length of the art without what follows it: its first Ctrl-Z, or else a
// SAUCE record (the last 128 bytes, "SAUCE00" first) with the comment block
// ("COMNT" and 64 bytes a line) that its byte 104 counts before it.
size_t ArtLength(const std::string& art) {
  const size_t ctrlZ = art.find('\x1a');
  if (ctrlZ != std::string::npos) return ctrlZ;
  constexpr size_t kSauce = 128;
  if (art.size() < kSauce || art.compare(art.size() - kSauce, 7, "SAUCE00") != 0) return art.size();
  size_t end = art.size() - kSauce;
  const size_t comments = static_cast<uint8_t>(art[art.size() - kSauce + 104]);
  const size_t block = 5 + comments * 64;
  if (comments > 0 && end >= block && art.compare(end - block, 5, "COMNT") == 0) end -= block;
  return end;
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
bool ScreenSourceCompile(const std::string& source, std::string& section, std::string& error,
                         uint8_t markReplacement) {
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
    int column = 0;
    if (rowCount >= kRows) {
      why = "more than 24 screen rows";
    } else if (ReadPictureLine(line, cells[rowCount], fg, bg, markReplacement, why, column)) {
      if (Drawn(cells[rowCount][kCols - 1])) {
        why = "column 80 is left free (a terminal would wrap there)";
        column = kCols;
      } else {
        ++rowCount;
        continue;
      }
    }
    error = "line " + std::to_string(lineNumber) + (column > 0 ? ", column " + std::to_string(column) : "") +
            ": " + why;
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

// Takes the art up to its end, each mark refused or replaced.
bool ScreenArtCompile(const std::string& art, std::string& section, std::string& error,
                      uint8_t markReplacement) {
  section = art.substr(0, ArtLength(art));
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < section.size(); ++i) {
    if (section[i] == '\n') {
      ++line;
      lineStart = i + 1;
    } else if (static_cast<uint8_t>(section[i]) == kSectionMark) {
      if (markReplacement == 0) {
        error = "line " + std::to_string(line) + ", column " + std::to_string(i - lineStart + 1) + ": " +
                kMarkRefused;
        return false;
      }
      section[i] = static_cast<char>(markReplacement);
    }
  }
  return true;
}

// The byte of the replacement glyph.
bool ScreenMarkReplacement(const std::string& glyph, uint8_t& byte, std::string& error) {
  size_t pos = 0;
  char32_t cp = 0;
  if (glyph.empty() || !Utf8Next(glyph, pos, cp) || pos != glyph.size()) {
    error = "--replace-mark takes one character, in UTF-8";
    return false;
  }
  if (!ScreenCp437(cp, byte)) {
    error = "--replace-mark: the character has no code page 437 glyph a section may hold";
    return false;
  }
  return true;
}

// Joins sections with the mark between them.
bool ScreenJoin(const std::vector<std::string>& sections, std::string& image, std::string& error) {
  image.clear();
  for (size_t i = 0; i < sections.size(); ++i) {
    if (sections[i].find(static_cast<char>(kSectionMark)) != std::string::npos) {
      error = "section " + std::to_string(i) + " holds the section mark FDh";
      return false;
    }
  }
  image = ScreenDatJoin(sections);
  return true;
}
