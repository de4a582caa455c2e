/*
 * Joins screen sections into the single byte string of a screen file.
 */
#include "formats/screen_dat.h"

namespace tamlex::formats {

std::string ScreenDatJoin(const std::vector<std::string>& sections) {
  std::string out;
  for (size_t i = 0; i < sections.size(); ++i) {
    // Skipping the first section avoids a leading mark: three sections get two marks.
    if (i > 0) out.push_back(static_cast<char>(kSectionMark));
    out += sections[i];
  }
  return out;
}

}  // namespace tamlex::formats
