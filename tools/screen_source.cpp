// The screen source compiler behind mkscreens.
#include "screen_source.h"

#include <array>
#include <cstdio>

namespace {

constexpr int kCols = 80, kRows = 24;

// Code page 437 bytes 128 to 255 as Unicode.
constexpr char32_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// ANSI colour number of a PC colour index 0-7.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = 7, bg = 0;
};

// Reads one UTF-8 character at pos; false on a malformed sequence.
bool NextUtf8(const std::string& s, size_t& pos, char32_t& cp) {
  const auto b0 = static_cast<uint8_t>(s[pos]);
  int extra = 0;
  if (b0 < 0x80) {
    cp = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    cp = b0 & 0x1F;
    extra = 1;
  } else if ((b0 & 0xF0) == 0xE0) {
    cp = b0 & 0x0F;
    extra = 2;
  } else if ((b0 & 0xF8) == 0xF0) {
    cp = b0 & 0x07;
    extra = 3;
  } else {
    return false;
  }
  if (pos + static_cast<size_t>(extra) >= s.size()) return false;
  for (int i = 1; i <= extra; ++i) {
    const auto b = static_cast<uint8_t>(s[pos + static_cast<size_t>(i)]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  pos += static_cast<size_t>(extra) + 1;
  return true;
}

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
    if (!NextUtf8(line, pos, cp)) {
      why = "malformed UTF-8";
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
  for (int i = 0; i < 128; ++i) {
    if (kCp437High[i] == cp) {
      byte = static_cast<uint8_t>(128 + i);
      return byte != kScreenSectionMark && byte != 255;
    }
  }
  return false;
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

// Joins sections with the mark between them.
std::string ScreenJoin(const std::vector<std::string>& sections) {
  std::string out;
  for (size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) out.push_back(static_cast<char>(kScreenSectionMark));
    out += sections[i];
  }
  return out;
}
