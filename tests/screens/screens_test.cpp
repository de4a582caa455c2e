// The shipped screens: five sections, none drawing into a cell the program
// writes (those cells come from the editor's own tables where it has them, from
// the fixed positions of its texts otherwise), the editor form's fill areas
// exactly where the field values go, and nothing at column 80 or past row 24.
#include <fstream>
#include <sstream>

#include "editor/editor.h"
#include "screen_source.h"
#include "screens_fixture.h"
#include "door/console/console_testing.h"

using namespace tamlex::platform::dos;
using namespace tamlex::userfile;
using namespace tamlex::editor;

namespace {

// Adds the cells from column first to last of row.
void Span(std::vector<CellPos>& cells, int row, int first, int last) {
  for (int c = first; c <= last; ++c) cells.emplace_back(c, row);
}

// The program's own cells of one screen.
std::vector<CellPos> ProgramCells(int section) {
  std::vector<CellPos> cells;
  switch (section) {
    case 0:
      Span(cells, 2, 3, 9);    // "Version"
      Span(cells, 3, 5, 7);    // "1.0"
      // The prompts from column 24 cover "Your Choice »"; the cursor waits at
      // 39, where the typed text goes.
      Span(cells, 20, 24, 24);
      Span(cells, 20, 38, 80);
      break;
    case 1:
      Span(cells, 1, 2, 17);   // "View Access Only"
      Span(cells, 1, 60, 76);  // the help hints
      Span(cells, 24, 33, 36); // the postcode key of each side
      Span(cells, 24, 48, 51); // the help key of each side
      Span(cells, 2, 2, 9);    // progress
      Span(cells, 3, 5, 65);   // help line, "User NOT Found"
      break;
    case 2:
      Span(cells, 1, 2, 17);
      Span(cells, 12, 5, 79);  // help line
      for (int item = 1; item <= 21; ++item) {
        for (int flag = 1; flag <= (item <= 17 ? 1 : 8); ++flag) {
          int column = 0, row = 0;
          ToggleItemPosition(item, flag, column, row);
          cells.emplace_back(column, row);
        }
      }
      break;
    case 3:
      Span(cells, 2, 2, 9);
      Span(cells, 12, 24, 57);  // page hint
      Span(cells, 13, 54, 55);  // page number
      Span(cells, 13, 57, 60);  // page count; past 99 pages "/" and three digits
      Span(cells, 23, 1, 79);   // the list's capacity reached
      for (int row = 14; row <= 21; ++row) Span(cells, row, 20, 60);
      break;
    case 4:
      for (int row : {14, 15, 16, 17, 19, 20, 21}) Span(cells, row, 27, 31);
      Span(cells, 23, 30, 52);  // "Press ANY key to return"
      break;
    default:
      break;
  }
  return cells;
}

// The whole built file.
std::string ReadScreenDat() {
  std::ifstream in(kScreenDat, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(ScreensTest, FiveSections) {
  const std::string dat = ReadScreenDat();
  ASSERT_FALSE(dat.empty()) << kScreenDat;
  size_t marks = 0;
  for (char c : dat) marks += static_cast<uint8_t>(c) == kSectionMark ? 1 : 0;
  EXPECT_EQ(marks, static_cast<size_t>(kSections - 1));
}

TEST_F(ScreensTest, ProgramCellsLeftFree) {
  for (int section = 0; section < kSections; ++section) {
    SCOPED_TRACE(section);
    Show(section);
    ASSERT_FALSE(ConsoleMutable().stopFlag);
    for (const CellPos& p : ProgramCells(section)) {
      EXPECT_EQ(At(p.first, p.second).ch, ' ') << "column " << p.first << " row " << p.second;
      EXPECT_EQ(At(p.first, p.second).attr, 0x07) << "column " << p.first << " row " << p.second;
    }
  }
}

// The main screen's prompt ends one blank before the cell where the cursor
// waits for the choice (39, 20).
TEST_F(ScreensTest, MainPromptLeadsToTheCursor) {
  Show(0);
  EXPECT_EQ(ScreenRowText(20).substr(24, 14), "Your Choice \xaf ");
}

TEST_F(ScreensTest, NothingAtColumn80OrRow25) {
  for (int section = 0; section < kSections; ++section) {
    SCOPED_TRACE(section);
    Show(section);
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(At(80, row).ch, ' ') << "row " << row;
    EXPECT_EQ(ScreenRowText(25), std::string(80, ' '));
  }
}

// Fill widths by kind, as the form leaves room for each value.
int FillWidth(int field) {
  const FieldInfo& f = kFieldInfo[field];
  switch (f.kind) {
    case FieldKind::kText:
      // The password dialog restores row 7 with 24 fill characters; the
      // screen shows the same so the restore leaves no trace.
      return field == 3 ? 24 : f.width;
    case FieldKind::kPassword:
      return 11;
    case FieldKind::kWord:
      return 5;
    case FieldKind::kLong:
      return 7;
    case FieldKind::kByte:
      return 3;
    case FieldKind::kPhone:
      return 15;
    case FieldKind::kDate:
      return 8;
    case FieldKind::kChoice:
      return 1;
    case FieldKind::kSex:
      return 6;
    case FieldKind::kToggles:
      return 8;
  }
  return 0;
}

TEST_F(ScreensTest, FormFillWhereValuesGo) {
  Show(1);
  for (int field = 1; field <= kFieldCount; ++field) {
    SCOPED_TRACE(field);
    const FieldInfo& f = kFieldInfo[field];
    const int width = FillWidth(field);
    EXPECT_EQ(At(f.column - 2, f.row).ch, ':');
    EXPECT_EQ(At(f.column - 1, f.row).ch, ' ');
    for (int c = f.column; c < f.column + width; ++c) EXPECT_EQ(At(c, f.row).ch, 176) << "column " << c;
    // After the fill: a blank (room for a sixth digit of a 16-bit number) or the frame.
    const uint8_t after = At(f.column + width, f.row).ch;
    EXPECT_TRUE(after == ' ' || after == 179) << "column " << f.column + width;
    if (f.kind == FieldKind::kWord) {
      EXPECT_EQ(after, ' ');
    }
  }
}

// The password dialog's restore draws rows 7 to 9 from column 3 to 32; the
// form must look the same there afterwards.
TEST_F(ScreensTest, PasswordRestoreMatchesForm) {
  Show(1);
  const struct {
    int row;
    const char* caption;
    int fill;
  } rows[] = {{7, "Location ", 24}, {8, "Password ", 11}, {9, "Security ", 5}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    std::string expect = std::string(r.caption) + ": " + std::string(static_cast<size_t>(r.fill), '\xB0');
    expect.resize(30, ' ');
    EXPECT_EQ(ScreenRowText(r.row).substr(2, 30), expect);
    EXPECT_EQ(At(3, r.row).attr, 10);
    EXPECT_EQ(At(12, r.row).attr, 14);
    EXPECT_EQ(At(14, r.row).attr, 11);
  }
}

// The shipped file is what the sources in the tree compile to.
TEST_F(ScreensTest, BuiltFileIsCurrent) {
  const char* names[kSections] = {"0-main", "1-form", "2-toggles", "3-list", "4-help"};
  std::vector<std::string> sections;
  for (const char* n : names) {
    std::ifstream in(std::string(TAMLEX_SOURCE_DIR) + "/data/screens/" + n + ".ans.txt", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string section, error;
    ASSERT_TRUE(ScreenSourceCompile(text.str(), section, error)) << n << ": " << error;
    sections.push_back(section);
  }
  std::string image, error;
  ASSERT_TRUE(ScreenJoin(sections, image, error)) << error;
  EXPECT_EQ(image, ReadScreenDat());
}

}  // namespace
