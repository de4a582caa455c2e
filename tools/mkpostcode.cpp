// mkpostcode SOURCE.csv OUTPUT.DAT [CUT-LIST]: builds "PostCode.DAT" from its
// readable source, refusing a source it cannot encode with the line and the
// reason. It says in one line on standard output how many districts it wrote,
// how many of them are longer than the lookup takes and how many names it cut to
// fit their fields; the cut names themselves go to CUT-LIST, one a line, or to
// standard output after the summary when no list is named.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "postcode_source.h"

// Reads the source, writes the file; exit code 1 on any fault.
int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: mkpostcode SOURCE.csv OUTPUT.DAT [CUT-LIST]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "mkpostcode: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<PostcodeRecord> records;
  PostcodeSourceNotes notes;
  std::string error;
  if (!PostcodeSourceParse(text.str(), records, notes, error)) {
    std::cerr << argv[1] << ": " << error << "\n";
    return 1;
  }
  const std::string image = PostcodeSourceImage(records);
  const std::string temp = std::string(argv[2]) + ".tmp";
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out || std::rename(temp.c_str(), argv[2]) != 0) {
    std::cerr << "mkpostcode: cannot write " << argv[2] << "\n";
    std::remove(temp.c_str());
    return 1;
  }
  std::string cut;
  for (const std::string& line : notes.shortened) cut += "  " + line + "\n";
  if (argc == 4) {
    std::ofstream list(argv[3], std::ios::binary | std::ios::trunc);
    list << cut;
    if (!list) {
      std::cerr << "mkpostcode: cannot write " << argv[3] << "\n";
      return 1;
    }
  }
  std::printf("mkpostcode: %zu districts in %s (%zu of them longer than the %zu characters the lookup takes), "
              "%zu names cut to fit their fields%s%s\n",
              records.size(), argv[2], notes.beyondLookup, kPostcodeLookupLength, notes.shortened.size(),
              argc == 4 ? ", listed in " : (cut.empty() ? "" : ":"), argc == 4 ? argv[3] : "");
  if (argc == 3) std::fputs(cut.c_str(), stdout);
  return 0;
}
