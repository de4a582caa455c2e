// Display of text files with ANSI codes and section marks ("Screen.dat").
#pragma once
#include <cstdint>
#include <string>

#include "formats/screen_dat.h"

namespace tamlex::console {

using formats::kSectionMark;

// Shows section `section` of the file to both sides; Ctrl-S pauses, Ctrl-C and
// Ctrl-K break off. A missing file shows a line and sets the stop flag.
void DisplayFile(uint8_t section, const std::string& name);
bool FileExists(const std::string& name);

// The stop flag: set when a start-up resource (host configuration, a screen
// file) is missing; tested once by the main prompt.
bool StopFlag();
void SetStopFlag(bool on);

}  // namespace tamlex::console
