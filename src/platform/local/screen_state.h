// Inside the module: write access to its state for its own files and its tests;
// other modules read it through the accessors of the public header.
#pragma once

#include "platform/local/screen.h"

namespace tamlex::platform::local {

ScreenState& ScreenMutable();

}  // namespace tamlex::platform::local
