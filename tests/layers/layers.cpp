/*
 * Reads the layer table out of an architecture document and holds module order, includes and
 * library links against it. ParseLayerTable comes first and fills the rows that the three checks
 * take. Row order carries meaning, since a module may use only modules further down. The checks
 * work on text handed in by the caller, read no disk, and collect their problems as lines instead
 * of stopping at the first. Files and include targets are both matched to a module by their path
 * from src/, so the two must be spelt the same way.
 */
#include "layers.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace layers {

namespace {

// A string of nothing but blanks and tabs gives "", and the early return keeps npos out of substr.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// "`x`" -> "x"; anything else as it is.
std::string Unquote(const std::string& cell) {
  std::string t = Trim(cell);
  // The length test keeps a lone backtick, which is its own front and back, from being taken for a
  // pair.
  if (t.size() >= 2 && t.front() == '`' && t.back() == '`') return t.substr(1, t.size() - 2);
  return t;
}

// Starts behind the leading bar, which the caller has already checked. A cell counts only once its
// closing bar is reached: "| a | b |" gives two cells, while "| a | b" gives one.
std::vector<std::string> SplitCells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '|') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
}

// The module whose folder holds path: the longest folder that is path's
// directory or one of its parents. -1 when none does.
int ModuleOf(const std::vector<Layer>& table, const std::string& path) {
  int best = -1;
  size_t bestLength = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const std::string& f = table[i].folder;
    // The slash must follow the folder directly, so that base does not claim baseline/x.cpp. The
    // size test comes first and keeps the index into path in range.
    if (path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/' &&
        f.size() > bestLength) {
      best = static_cast<int>(i);
      bestLength = f.size();
    }
  }
  return best;
}

// Takes a folder exactly as the table spells it, unlike ModuleOf, which takes a path somewhere
// inside one. The result is the row number, which CheckTable also reads as the height in the
// layering.
int ModuleByFolder(const std::vector<Layer>& table, const std::string& folder) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].folder == folder) return static_cast<int>(i);
  }
  return -1;
}

// Looks at the row's own list only. A use is not inherited: if a uses b and b uses c, a must still
// name c to include it.
bool Uses(const Layer& layer, const std::string& folder) {
  return std::find(layer.uses.begin(), layer.uses.end(), folder) != layer.uses.end();
}

bool IsCode(const std::string& path) {
  auto ends = [&](const char* ext) {
    std::string e(ext);
    // The length test must come first, as the subtraction would wrap round for a path shorter than
    // the ending.
    return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
  };
  return ends(".h") || ends(".cpp");
}

}  // namespace

// The table is emptied at the start, but rows read before a faulty one stay in it when the result
// is false. The error is written only on failure.
bool ParseLayerTable(const std::string& document, std::vector<Layer>& table, std::string& error) {
  table.clear();
  std::istringstream in(document);
  std::string line;
  bool inSection = false;
  bool seenHeader = false;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.rfind("## ", 0) == 0) {
      // The next second-level heading ends the section, so bar lines further down are not taken
      // for rows. A "###" heading does not match and ends nothing.
      if (inSection) break;
      inSection = line == "## The layers";
      continue;
    }
    if (!inSection || line.rfind("|", 0) != 0) continue;
    std::vector<std::string> cells = SplitCells(line);
    if (!seenHeader) {
      seenHeader = true;  // the column names
      continue;
    }
    // The separator row under the column names: its first cell is only dashes and colons.
    if (cells.size() >= 1 && Trim(cells[0]).find_first_not_of("-:") == std::string::npos) continue;
    // Cells past the third are allowed and ignored, which leaves room for a descriptive column.
    if (cells.size() < 3) {
      error = "line " + std::to_string(lineNo) + ": a row needs folder, library and uses";
      return false;
    }
    Layer layer;
    layer.folder = Unquote(cells[0]);
    layer.library = Unquote(cells[1]);
    std::string uses = Trim(cells[2]);
    // A dash stands for no uses. Read as an item it would become a folder of that name, and
    // CheckTable would report it as unknown.
    if (uses != "—" && uses != "-") {
      std::istringstream list(uses);
      std::string item;
      while (std::getline(list, item, ',')) {
        std::string folder = Unquote(item);
        if (!folder.empty()) layer.uses.push_back(folder);
      }
    }
    if (layer.folder.empty() || layer.library.empty()) {
      error = "line " + std::to_string(lineNo) + ": a row without folder or library";
      return false;
    }
    table.push_back(layer);
  }
  // Reached when the heading is absent and also when its table has no rows below the column names.
  if (table.empty()) {
    error = "no layer table under \"## The layers\"";
    return false;
  }
  return true;
}

// A use must point to a later row, so a chain of uses only ever goes down and cannot come back
// round. With a in row 0 and b in row 1, a may use b, but b using a gives 0 <= 1 and is reported,
// as is a module using itself.
std::vector<std::string> CheckTable(const std::vector<Layer>& table) {
  std::vector<std::string> problems;
  for (size_t i = 0; i < table.size(); ++i) {
    for (const std::string& use : table[i].uses) {
      int j = ModuleByFolder(table, use);
      if (j < 0) {
        problems.push_back(table[i].folder + " uses " + use + ", which is not in the table");
      } else if (static_cast<size_t>(j) <= i) {
        problems.push_back(table[i].folder + " uses " + use + ", which is not below it");
      }
    }
  }
  return problems;
}

std::vector<std::string> CheckIncludes(const std::vector<Layer>& table, const std::vector<SourceFile>& files) {
  // Only quoted includes match, with blanks allowed around the hash sign. System headers in angle
  // brackets are passed over.
  static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<std::string> problems;
  for (const SourceFile& file : files) {
    if (!IsCode(file.path)) continue;
    int from = ModuleOf(table, file.path);
    // Without a module there is no row to check against, so the file is reported once and its
    // includes are skipped.
    if (from < 0) {
      problems.push_back("src/" + file.path + " is in no module of the table");
      continue;
    }
    std::istringstream in(file.text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
      ++lineNo;
      std::smatch m;
      if (!std::regex_search(line, m, kInclude)) continue;
      const std::string target = m[1];
      const std::string where = "src/" + file.path + ":" + std::to_string(lineNo) + ": ";
      // The target is judged by its spelling alone; whether the header exists is not looked at. A
      // bare "console.h" has no folder part and so lands in no module, even beside the file that
      // includes it.
      int to = ModuleOf(table, target);
      if (to < 0) {
        problems.push_back(where + "\"" + target + "\" is in no module of the table");
      } else if (to != from && !Uses(table[from], table[to].folder)) {
        problems.push_back(where + table[from].folder + " includes " + table[to].folder + " (\"" + target +
                           "\"), which its row does not name");
      }
    }
  }
  return problems;
}

std::vector<std::string> CheckLinks(const std::vector<Layer>& table, const std::vector<SourceFile>& files) {
  // The second group runs to the closing bracket and may span several lines, as a negated class
  // also matches newlines.
  static const std::regex kLink(R"(target_link_libraries\s*\(\s*([A-Za-z0-9_]+)([^)]*)\))");
  // Picks the project's own libraries out of the arguments; keywords such as PRIVATE and variables
  // such as ${CURSES_LIBRARIES} do not match.
  static const std::regex kLibrary(R"(\btamlex_[A-Za-z0-9_]+)");
  std::vector<std::string> problems;
  for (size_t i = 0; i < table.size(); ++i) {
    const Layer& layer = table[i];
    const SourceFile* cmake = nullptr;
    for (const SourceFile& f : files) {
      if (f.path == layer.folder + "/CMakeLists.txt") cmake = &f;
    }
    if (cmake == nullptr) {
      problems.push_back("src/" + layer.folder + "/CMakeLists.txt is missing");
      continue;
    }
    std::vector<std::string> linked;
    for (auto it = std::sregex_iterator(cmake->text.begin(), cmake->text.end(), kLink); it != std::sregex_iterator();
         ++it) {
      // Other targets in the same file are not bound by the row. Several calls for the module's
      // library add up to one list.
      if ((*it)[1] != layer.library) continue;
      const std::string args = (*it)[2];
      for (auto lib = std::sregex_iterator(args.begin(), args.end(), kLibrary); lib != std::sregex_iterator(); ++lib) {
        linked.push_back((*lib)[0]);
      }
    }
    for (const std::string& lib : linked) {
      int to = -1;
      for (size_t j = 0; j < table.size(); ++j) {
        if (table[j].library == lib) to = static_cast<int>(j);
      }
      if (to < 0) {
        problems.push_back(layer.library + " links " + lib + ", which is no library of the table");
      } else if (!Uses(layer, table[to].folder)) {
        problems.push_back(layer.library + " links " + lib + " (" + table[to].folder + "), which its row does not name");
      }
    }
    // The reverse of the loop above: a use in the row that is not linked is a problem too, so row
    // and links have to agree both ways.
    for (const std::string& use : layer.uses) {
      int to = ModuleByFolder(table, use);
      if (to < 0) continue;  // CheckTable names it
      if (std::find(linked.begin(), linked.end(), table[to].library) == linked.end()) {
        problems.push_back(layer.library + " does not link " + table[to].library + ", which its row names");
      }
    }
  }
  return problems;
}

}  // namespace layers
