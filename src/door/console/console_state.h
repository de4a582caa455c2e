// Inside the module: write access to its state for its own files and its tests;
// other modules read it through the accessors of the public header.
#pragma once

#include "door/console/ansi.h"
#include "door/console/console.h"
#include "door/console/display.h"
#include "door/console/watch.h"

namespace tamlex::console {

ConsoleState& ConsoleMutable();
AnsiState& AnsiMutable();

}  // namespace tamlex::console
