// The layer table of docs/ARCHITECTURE.md held against the tree: which module
// may include which, read from the table itself, and every include and library
// link under src/ checked against it.
#pragma once

#include <string>
#include <vector>

namespace layers {

// One row of the table: a module's folder under src/, its library and the
// folders of the modules it uses.
struct Layer {
  std::string folder;
  std::string library;
  std::vector<std::string> uses;
};

// A file under src/: its path from src/ and its text.
struct SourceFile {
  std::string path;
  std::string text;
};

// Reads the rows of the table under "## The layers" in the document. False with
// a reason when there is no table or a row cannot be read.
bool ParseLayerTable(const std::string& document, std::vector<Layer>& table, std::string& error);

// What the tree does that the table does not allow, one line each: a module
// using one that is not below it or not in the table; a file in no module; an
// include of another module's header that the row does not name, or of a path
// in no module; a link in a module's CMakeLists.txt to a library its row does
// not name, or a module it uses that it does not link. Empty when all is kept.
std::vector<std::string> CheckTable(const std::vector<Layer>& table);
std::vector<std::string> CheckIncludes(const std::vector<Layer>& table, const std::vector<SourceFile>& files);
std::vector<std::string> CheckLinks(const std::vector<Layer>& table, const std::vector<SourceFile>& files);

}  // namespace layers
