// Each shipped screen drawn twice, by the local ANSI interpreter (through
// DisplayFile, as the program shows it locally) and by a full terminal emulator
// (libvterm, as the caller's terminal receives the same bytes): the two 80 x 24
// grids must agree cell by cell in character, foreground and background.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "base/utf8.h"
#include "screens_fixture.h"
#include "support/vterm_screen.h"

using namespace tamlex::base;

namespace {

// PC colour of an ANSI colour index 0-7.
constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The sections of the built file, split at the marks.
std::vector<std::string> Sections() {
  std::ifstream in(kScreenDat, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  std::vector<std::string> out(1);
  for (char c : s.str()) {
    if (static_cast<uint8_t>(c) == kSectionMark) {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

// The bytes a caller's terminal receives, as the UTF-8 a modern emulator reads
// them in (its character set set to code page 437).
std::string AsUtf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      AppendUtf8(out, Cp437ToUnicode(b));
    }
  }
  return out;
}

// The terminal's foreground as a PC colour: bold makes the colour bright, as on
// the terminals of the era; the default is light grey.
int TerminalForeground(const VTermGrid& t, int col, int row) {
  const int index = t.Fg(col, row);
  if (index < 0) return 7;
  const int pc = index < 8 ? kPcOfAnsi[index] : kPcOfAnsi[index - 8] + 8;
  return (t.Bold(col, row) && pc < 8) ? pc + 8 : pc;
}

// The terminal's background as a PC colour; the default is black.
int TerminalBackground(const VTermGrid& t, int col, int row) {
  const int index = t.Bg(col, row);
  return index < 0 ? 0 : kPcOfAnsi[index % 8];
}

TEST_F(ScreensTest, LocalScreenMatchesTerminal) {
  const std::vector<std::string> sections = Sections();
  ASSERT_EQ(sections.size(), static_cast<size_t>(kSections));
  for (int section = 0; section < kSections; ++section) {
    SCOPED_TRACE(section);
    Show(section);
    VTermGrid terminal(24, 80);
    terminal.Feed(AsUtf8(sections[static_cast<size_t>(section)]));
    int mismatches = 0;
    for (int row = 1; row <= 24; ++row) {
      for (int col = 1; col <= 80; ++col) {
        const ScreenCell& local = At(col, row);
        const char32_t ch = Cp437ToUnicode(local.ch);
        const int fg = local.attr & 0x0F, bg = (local.attr >> 4) & 0x07;
        const bool same = ch == terminal.Char(col, row) && bg == TerminalBackground(terminal, col, row) &&
                          fg == TerminalForeground(terminal, col, row);
        if (!same && ++mismatches <= 5) {
          ADD_FAILURE() << "column " << col << " row " << row << ": local '" << static_cast<uint32_t>(ch)
                        << "' " << fg << "/" << bg << ", terminal '"
                        << static_cast<uint32_t>(terminal.Char(col, row)) << "' "
                        << TerminalForeground(terminal, col, row) << "/"
                        << TerminalBackground(terminal, col, row);
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

}  // namespace
