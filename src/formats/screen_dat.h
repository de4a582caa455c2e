// "Screen.dat": the program's screens as ANSI sections, one after another with
// the section mark between them; a section also ends at a Ctrl-Z.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tamlex::formats {

constexpr uint8_t kSectionMark = 253;

// The file's bytes: the sections in order, the mark between them.
std::string ScreenDatJoin(const std::vector<std::string>& sections);

}  // namespace tamlex::formats
