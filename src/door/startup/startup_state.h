// Inside the module: write access to its state for its own files and its tests;
// other modules read it through the accessors of the public header.
#pragma once

#include "door/startup/startup.h"

namespace tamlex::startup {

StartupState& StartupMutable();

}  // namespace tamlex::startup
