// mkscreens OUTPUT SOURCE0 ... SOURCE4: compiles the five screen sources (main
// menu, editor form, toggle screen, user list, editor help) into "Screen.dat".
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "screen_source.h"

// Compiles every source, then writes the joined file; exit code 1 on any fault.
int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: mkscreens OUTPUT SOURCE0 SOURCE1 SOURCE2 SOURCE3 SOURCE4\n";
    return 2;
  }
  std::vector<std::string> sections;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << "mkscreens: cannot read " << argv[i] << "\n";
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string section, error;
    if (!ScreenSourceCompile(text.str(), section, error)) {
      std::cerr << argv[i] << ": " << error << "\n";
      return 1;
    }
    sections.push_back(section);
  }
  const std::string image = ScreenJoin(sections);
  const std::string temp = std::string(argv[1]) + ".tmp";
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out || std::rename(temp.c_str(), argv[1]) != 0) {
    std::cerr << "mkscreens: cannot write " << argv[1] << "\n";
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
