// The tree against the layer table of docs/ARCHITECTURE.md, and the checker
// against small trees that each break the table in one way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "layers.h"

namespace fs = std::filesystem;
using namespace layers;

namespace {

// A file that cannot be opened gives an empty string, so a missing architecture document surfaces
// as a parse error about the absent table.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives "" exactly when there are no problems. Comparing with "" therefore makes a failing test
// print the complete list.
std::string Lines(const std::vector<std::string>& problems) {
  std::string out;
  for (const std::string& p : problems) out += p + "\n";
  return out;
}

// Order matters here: the table must parse before the checks mean anything, hence ASSERT for the
// steps the rest builds on and EXPECT for the three checks, so that one run shows the faults of
// all of them.
TEST(LayerTable, TheTreeIncludesAndLinksOnlyWhatTheTableAllows) {
  const fs::path root = TAMLEX_SOURCE_DIR;
  std::vector<Layer> table;
  std::string error;
  ASSERT_TRUE(ParseLayerTable(ReadFile(root / "docs/ARCHITECTURE.md"), table, error)) << error;
  // CheckTable finds nothing wrong with an empty or nearly empty table, so a minimum size keeps
  // the test from passing because little was read.
  ASSERT_GE(table.size(), 10u);
  EXPECT_EQ(Lines(CheckTable(table)), "");

  std::vector<SourceFile> code;
  std::vector<SourceFile> cmake;
  for (const auto& entry : fs::recursive_directory_iterator(root / "src")) {
    if (!entry.is_regular_file()) continue;
    // The path is made relative to src/ and given forward slashes, the form in which the table
    // writes folders and ModuleOf compares them.
    SourceFile f{fs::relative(entry.path(), root / "src").generic_string(), ReadFile(entry.path())};
    (entry.path().filename() == "CMakeLists.txt" ? cmake : code).push_back(f);
  }
  // The same guard for the walk over the tree: with no files, CheckIncludes would have nothing to
  // report. Files that are neither .h nor .cpp count here too, but CheckIncludes skips them.
  ASSERT_GT(code.size(), 50u);
  EXPECT_EQ(Lines(CheckIncludes(table, code)), "");
  EXPECT_EQ(Lines(CheckLinks(table, cmake)), "");
}

// Four rows, the higher layers first. door/console and platform/local both use the two rows below
// them but not each other, which gives the cases a sideways fault to make. The table also has a
// fourth column, uses without backticks and a dash for none, and the row under the later heading
// must not be read.
const char kTable[] =
    "# Architecture\n"
    "\n"
    "## The layers\n"
    "\n"
    "| Folder | Library | Uses | Holds |\n"
    "|---|---|---|---|\n"
    "| `door/console` | `tamlex_console` | platform/dos, base | both screens |\n"
    "| `platform/local` | `tamlex_local` | platform/dos, base | the sysop's screen |\n"
    "| `platform/dos` | `tamlex_dos` | base | DOS |\n"
    "| `base` | `tamlex_base` | — | helpers |\n"
    "\n"
    "## Something else\n"
    "\n"
    "| `app` | `tamlex_app` | door/console | not a row of the table |\n";

// The name becomes part of the test's name, so it has to be unique within its list and made of
// characters googletest accepts there.
struct TreeCase {
  const char* name;
  SourceFile file;    // added to (or, with the same path, put over) the clean tree
  const char* found;  // in the one problem reported; "" for none
};

// Holds an include of the module's own header, of lower modules and of a system header, so the
// clean case covers each allowed kind. Headers such as platform/dos/program.h need no entry of
// their own, because only the spelling of an include is checked.
const std::vector<SourceFile> kCleanCode = {
    {"door/console/console.h", "#pragma once\n#include \"platform/dos/program.h\"\n"},
    {"door/console/console.cpp", "#include \"door/console/console.h\"\n#include <string>\n#include \"base/ascii.h\"\n"},
    {"platform/local/screen.cpp", "#include \"platform/dos/idle.h\"\n"},
    {"platform/dos/idle.cpp", "#include \"platform/dos/idle.h\"\n#include \"base/utf8.h\"\n"},
    {"base/utf8.h", "#pragma once\n"},
};
// Links exactly what the rows of kTable name. The door/console call runs over two lines and the
// platform/local one carries a variable, both of which the link pattern has to cope with. base
// uses nothing and so has no link call.
const std::vector<SourceFile> kCleanCmake = {
    {"door/console/CMakeLists.txt",
     "add_library(tamlex_console STATIC x.cpp)\n"
     "target_link_libraries(tamlex_console PUBLIC tamlex_dos\n    PRIVATE tamlex_base)\n"},
    {"platform/local/CMakeLists.txt",
     "target_link_libraries(tamlex_local PRIVATE tamlex_base tamlex_dos ${CURSES_LIBRARIES})\n"},
    {"platform/dos/CMakeLists.txt", "target_link_libraries(tamlex_dos PRIVATE tamlex_base)\n"},
    {"base/CMakeLists.txt", "add_library(tamlex_base STATIC a.cpp)\n"},
};

// Takes the list by value, so the shared clean tree is the same for the next case. Replacing by
// path lets a case break an existing file without leaving the clean copy beside it.
std::vector<SourceFile> With(std::vector<SourceFile> files, const SourceFile& extra) {
  for (SourceFile& f : files) {
    if (f.path == extra.path) {
      f = extra;
      return files;
    }
  }
  files.push_back(extra);
  return files;
}

// No problem where none is expected, else exactly one, naming what is wrong.
void ExpectTheOneFault(const std::vector<std::string>& problems, const std::string& found) {
  // An empty text cannot go through the search below, since find("") succeeds in every string.
  if (found.empty()) {
    EXPECT_EQ(Lines(problems), "");
  } else {
    // The count catches a second, unwanted report and also guards the access to problems[0].
    ASSERT_EQ(problems.size(), 1u) << Lines(problems);
    EXPECT_NE(problems[0].find(found), std::string::npos) << problems[0];
  }
}

// Carries no state; TEST_P needs a fixture class to supply GetParam.
class IncludeCheck : public ::testing::TestWithParam<TreeCase> {};

TEST_P(IncludeCheck, ReportsTheOneFault) {
  std::vector<Layer> table;
  std::string error;
  ASSERT_TRUE(ParseLayerTable(kTable, table, error)) << error;
  ASSERT_EQ(table.size(), 4u);  // the row under the next heading is not read
  // Each case changes a single file of a tree that otherwise has no faults, so what is reported
  // must come from that file.
  std::vector<std::string> problems = CheckIncludes(table, With(kCleanCode, GetParam().file));
  ExpectTheOneFault(problems, GetParam().found);
}

const TreeCase kIncludeCases[] = {
    {"Clean", {"base/utf8.h", "#pragma once\n"}, ""},
    {"UpwardFromDos",
     {"platform/dos/idle.cpp", "#include \"platform/dos/idle.h\"\n#include \"door/console/console.h\"\n"},
     "src/platform/dos/idle.cpp:2: platform/dos includes door/console"},
    {"SidewaysBetweenPlatforms",
     {"platform/dos/idle.cpp", "#include \"platform/local/screen.h\"\n"},
     "platform/dos includes platform/local"},
    {"FromAHeader", {"base/utf8.h", "#pragma once\n  #  include \"platform/dos/program.h\"\n"},
     "src/base/utf8.h:2: base includes platform/dos"},
    {"UsedModuleSkipped", {"door/console/watch.cpp", "#include \"platform/local/screen.h\"\n"},
     "door/console includes platform/local"},
    {"PathInNoModule", {"door/console/watch.cpp", "#include \"console.h\"\n"}, "\"console.h\" is in no module"},
    {"FileInNoModule", {"tools/mk.cpp", "#include \"base/utf8.h\"\n"}, "src/tools/mk.cpp is in no module"},
    {"SystemHeadersAndOtherFilesIgnored", {"platform/dos/notes.txt", "#include \"door/console/console.h\"\n"}, ""},
};
// Names each run after its case, as in Trees/IncludeCheck.ReportsTheOneFault/Clean, where the
// default would be a bare index.
INSTANTIATE_TEST_SUITE_P(Trees, IncludeCheck, ::testing::ValuesIn(kIncludeCases),
                         [](const auto& info) { return std::string(info.param.name); });

class LinkCheck : public ::testing::TestWithParam<TreeCase> {};

// Same pattern as the include test, but the case's file takes the place of one CMakeLists.txt.
TEST_P(LinkCheck, ReportsTheOneFault) {
  std::vector<Layer> table;
  std::string error;
  ASSERT_TRUE(ParseLayerTable(kTable, table, error)) << error;
  std::vector<std::string> problems = CheckLinks(table, With(kCleanCmake, GetParam().file));
  ExpectTheOneFault(problems, GetParam().found);
}

// UpwardLink and UnknownLibrary still link tamlex_base, since dropping it would add a second
// problem and fail the count. tamlex_app is unknown because its row in kTable stands under another
// heading. UseNotLinked leaves out one library that the row names.
const TreeCase kLinkCases[] = {
    {"Clean", {"base/CMakeLists.txt", "add_library(tamlex_base STATIC a.cpp)\n"}, ""},
    {"UpwardLink",
     {"platform/dos/CMakeLists.txt", "target_link_libraries(tamlex_dos PUBLIC tamlex_local PRIVATE tamlex_base)\n"},
     "tamlex_dos links tamlex_local (platform/local), which its row does not name"},
    {"UnknownLibrary",
     {"platform/dos/CMakeLists.txt", "target_link_libraries(tamlex_dos PRIVATE tamlex_base tamlex_app)\n"},
     "tamlex_dos links tamlex_app, which is no library of the table"},
    {"UseNotLinked", {"platform/local/CMakeLists.txt", "target_link_libraries(tamlex_local PRIVATE tamlex_dos)\n"},
     "tamlex_local does not link tamlex_base"},
    {"OtherTargetsIgnored",
     {"platform/local/CMakeLists.txt",
      "target_link_libraries(tamlex_local PRIVATE tamlex_base tamlex_dos)\n"
      "target_link_libraries(tamlex_tool PRIVATE tamlex_app)\n"},
     ""},
};
INSTANTIATE_TEST_SUITE_P(Trees, LinkCheck, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TableCase {
  const char* name;
  const char* document;
  const char* found;  // in the parse error or the one problem of CheckTable
};

class TableCheck : public ::testing::TestWithParam<TableCase> {};

// A bad table can be refused at two stages, by the parser or by CheckTable. Whichever speaks first
// supplies the report, so a case states only the text and not the stage.
TEST_P(TableCheck, RefusesATableThatIsNotLayered) {
  std::vector<Layer> table;
  std::string error;
  std::string report;
  if (!ParseLayerTable(GetParam().document, table, error)) {
    report = error;
  } else {
    std::vector<std::string> problems = CheckTable(table);
    // A document that parses must have one fault in its order of layers; with none, problems[0]
    // would not exist.
    ASSERT_EQ(problems.size(), 1u) << Lines(problems);
    report = problems[0];
  }
  EXPECT_NE(report.find(GetParam().found), std::string::npos) << report;
}

const TableCase kTableCases[] = {
    {"NoTable", "# Architecture\n\n## Other\n\n| a | b | c |\n", "no layer table"},
    {"UsesAModuleAbove",
     "## The layers\n| Folder | Library | Uses |\n|---|---|---|\n| `a` | `tamlex_a` | b |\n| `b` | `tamlex_b` | a |\n",
     "b uses a, which is not below it"},
    {"UsesItself", "## The layers\n| F | L | U |\n|---|---|---|\n| `a` | `tamlex_a` | a |\n",
     "a uses a, which is not below it"},
    {"UsesAnUnknownModule", "## The layers\n| F | L | U |\n|---|---|---|\n| `a` | `tamlex_a` | c |\n",
     "a uses c, which is not in the table"},
    {"ShortRow", "## The layers\n| F | L | U |\n|---|---|---|\n| `a` |\n", "line 4: a row needs"},
};
INSTANTIATE_TEST_SUITE_P(Tables, TableCheck, ::testing::ValuesIn(kTableCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
