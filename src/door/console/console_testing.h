// For tests only: write access to the console's and the ANSI interpreter's state, inside the module
// (console_state.h); the program's other modules cannot include it.
#pragma once

#include "door/console/console_state.h"
