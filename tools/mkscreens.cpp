// mkscreens [--replace-mark GLYPH] OUTPUT SOURCE0 ... SOURCE4: compiles the five
// screen sources (main menu, editor form, toggle screen, user list, editor
// help) into "Screen.dat". A source named *.ans or *.asc is a piece of ANSI art
// in code page 437, taken as it stands up to its SAUCE record; any other is a
// UTF-8 screen picture (screen_source.h). A section may not hold the section
// mark FDh ("²"): it is refused with its line and column, or, with
// --replace-mark, drawn as the glyph given.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "screen_source.h"

namespace {

// True when the name ends in .ans or .asc, in any case.
bool IsArt(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".ans" || ext == ".asc";
}

}  // namespace

// Compiles every source, then writes the joined file; exit code 1 on any fault.
int main(int argc, char** argv) {
  int first = 1;
  uint8_t replacement = 0;
  if (argc > 2 && std::strcmp(argv[1], "--replace-mark") == 0) {
    std::string error;
    if (!ScreenMarkReplacement(argv[2], replacement, error)) {
      std::cerr << "mkscreens: " << error << "\n";
      return 2;
    }
    first = 3;
  }
  if (argc - first != 6) {
    std::cerr << "usage: mkscreens [--replace-mark GLYPH] OUTPUT SOURCE0 SOURCE1 SOURCE2 SOURCE3 SOURCE4\n";
    return 2;
  }
  const std::string output = argv[first];
  std::vector<std::string> sections;
  for (int i = first + 1; i < argc; ++i) {
    const int number = i - first - 1;
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << "mkscreens: cannot read " << argv[i] << "\n";
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string section, error;
    const bool compiled = IsArt(argv[i]) ? ScreenArtCompile(text.str(), section, error, replacement)
                                         : ScreenSourceCompile(text.str(), section, error, replacement);
    if (!compiled) {
      std::cerr << argv[i] << ": section " << number << ", " << error << "\n";
      return 1;
    }
    sections.push_back(section);
  }
  std::string image, error;
  if (!ScreenJoin(sections, image, error)) {
    std::cerr << "mkscreens: " << error << "\n";
    return 1;
  }
  const std::string temp = output + ".tmp";
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out || std::rename(temp.c_str(), output.c_str()) != 0) {
    std::cerr << "mkscreens: cannot write " << output << "\n";
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
