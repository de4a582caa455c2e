// docs/CODE-MAP.md against the files git tracks: every file of the program's
// folders has its line, and every name on a line is a tracked file (or, ending
// in '/', a folder of them). A line's names are the backticked ones before its
// dash; under a heading naming a src/ folder they are relative to it, and
// `name.h/.cpp` names both files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The names the map's lines give, each with its line number.
std::map<std::string, std::vector<int>> MapNames(const std::string& map) {
  // A name that starts with one of these is taken from the repository root even under a src/
  // heading. The .ci/ entry is here but not among the folders Problems requires lines for, so a
  // .ci/ file may be named but need not be.
  static const char* const kRoots[] = {"src/", "tests/", "bench/", "fuzz/", "tools/", "data/", "docs/", ".ci/"};
  const auto rooted = [](const std::string& name) {
    for (const char* root : kRoots) {
      if (name.rfind(root, 0) == 0) return true;
    }
    return false;
  };
  // The folder must be followed by a space, as in "## src/base — helpers", which gives src/base.
  const std::regex heading("^#+ (src/\\S+) .*");
  // Splits "a.h/.cpp" into a, h and cpp, from which the loop builds a.h and a.cpp.
  const std::regex pair("(.*)\\.(\\w+)/\\.(\\w+)");
  const std::regex backticked("`([^`]+)`");
  std::map<std::string, std::vector<int>> names;
  std::istringstream in(map);
  std::string line, prefix;
  for (int number = 1; std::getline(in, line); ++number) {
    std::smatch m;
    // Each heading sets the prefix afresh, so one that names no src/ folder, such as "## Data",
    // also ends the reach of the src/ heading before it.
    if (line.rfind('#', 0) == 0) {
      prefix = std::regex_match(line, m, heading) ? m[1].str() + "/" : "";
      continue;
    }
    if (line.rfind("- `", 0) != 0) continue;
    // The dash is searched from the start of the line, hence the 2 taken off for the bullet.
    // Backticked words after it are prose, not names. Without a dash the count is huge and substr
    // takes the whole rest of the line.
    const std::string head = line.substr(2, line.find(" \xE2\x80\x94 ") - 2);
    for (auto it = std::sregex_iterator(head.begin(), head.end(), backticked); it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[1].str();
      std::vector<std::string> files{name};
      if (std::regex_match(name, m, pair)) files = {m[1].str() + "." + m[2].str(), m[1].str() + "." + m[3].str()};
      // Under "## src/base", a.cpp is stored as src/base/a.cpp, while tests/b_test.cpp stays as it
      // is. A file named twice gets two line numbers under one key, which is how Problems sees the
      // repeat.
      for (const std::string& f : files) names[rooted(f) || prefix.empty() ? f : prefix + f].push_back(number);
    }
  }
  return names;
}

// What is wrong between the map and the tracked files, one line each.
std::string Problems(const std::string& map, const std::set<std::string>& tracked) {
  static const char* const kMapped[] = {"src/", "tests/", "bench/", "fuzz/", "tools/", "data/", "docs/"};
  const auto names = MapNames(map);
  std::string out;
  for (const auto& [name, lines] : names) {
    const bool folder = name.back() == '/';
    // The set is sorted, so the paths inside a folder follow directly on the folder's own name.
    // For fuzz/corpus/ this lands on fuzz/corpus/x/seed, and the prefix test below confirms it; an
    // empty or unknown folder lands on a path outside it, or on the end.
    const auto next = tracked.lower_bound(name);
    const bool found = folder ? next != tracked.end() && next->rfind(name, 0) == 0 : tracked.count(name) > 0;
    if (!found) out += "line " + std::to_string(lines[0]) + " names " + name + ", which is not in the tree\n";
    if (lines.size() > 1) out += name + " has more than one line\n";
  }
  // The other direction: a tracked file needs its own line or a folder line above it. Files
  // outside the mapped folders, such as Makefile, may go without.
  for (const std::string& file : tracked) {
    bool mapped = false;
    for (const char* root : kMapped) mapped = mapped || file.rfind(root, 0) == 0;
    if (!mapped || names.count(file)) continue;
    bool inFolder = false;
    for (const auto& entry : names) {
      const std::string& name = entry.first;
      inFolder = inFolder || (name.back() == '/' && file.rfind(name, 0) == 0);
    }
    if (!inFolder) out += file + " has no line\n";
  }
  return out;
}

TEST(CodeMap, NamesExactlyTheTrackedFiles) {
  const std::string root = TAMLEX_SOURCE_DIR;
  FILE* git = popen(("git -C '" + root + "' ls-files 2>/dev/null").c_str(), "r");
  ASSERT_NE(git, nullptr);
  std::set<std::string> tracked;
  char buf[4096];
  // fgets keeps the newline, which has to go before the path can match a name from the map.
  while (fgets(buf, sizeof buf, git) != nullptr) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    tracked.insert(line);
  }
  // popen only starts a shell, so a missing git or a folder that is no checkout shows up here, as
  // a failed exit status or an empty list.
  if (pclose(git) != 0 || tracked.empty()) GTEST_SKIP() << "not a git checkout";
  std::ifstream in(root + "/docs/CODE-MAP.md", std::ios::binary);
  std::ostringstream map;
  map << in.rdbuf();
  EXPECT_EQ(Problems(map.str(), tracked), "");
}

TEST(CodeMap, CheckerReportsEachFault) {
  // Small enough that each case can state its whole expected report. Makefile lies outside the
  // mapped folders, so leaving it out is no fault.
  const std::set<std::string> tree = {"Makefile", "src/base/a.h", "src/base/a.cpp", "tests/b_test.cpp",
                                      "fuzz/corpus/x/seed"};
  struct {
    const char* name;
    const char* map;
    const char* problems;
  } const kCases[] = {
      {"every file named",
       "- `Makefile` \xE2\x80\x94 `src/gone.h` in the text is not a name\n## src/base \xE2\x80\x94 helpers\n"
       "- `a.h/.cpp` \xE2\x80\x94 both\n## tests\n- `tests/b_test.cpp`, `fuzz/corpus/` \xE2\x80\x94 seeds\n",
       ""},
      {"a file without its line", "## src/base \xE2\x80\x94 x\n- `a.h` \xE2\x80\x94 x\n- `fuzz/corpus/` \xE2\x80\x94 x\n",
       "src/base/a.cpp has no line\ntests/b_test.cpp has no line\n"},
      {"a line naming no file",
       "- `src/base/a.h/.cpp`, `tests/b_test.cpp`, `fuzz/corpus/`, `tests/gone/` \xE2\x80\x94 x\n"
       "## Data\n- `a.cpp` \xE2\x80\x94 not under a src heading\n",
       "line 3 names a.cpp, which is not in the tree\nline 1 names tests/gone/, which is not in the tree\n"},
      {"a file named twice", "- `src/base/a.h/.cpp`, `tests/b_test.cpp`, `fuzz/corpus/x/seed` \xE2\x80\x94 x\n"
       "- `src/base/a.cpp` \xE2\x80\x94 again\n",
       "src/base/a.cpp has more than one line\n"},
  };
  // The full text is compared, order included: bad names come first, sorted by name and not by
  // line, then the files without a line.
  for (const auto& c : kCases) EXPECT_EQ(Problems(c.map, tree), c.problems) << c.name;
}

}  // namespace
