// For tests only: write access to the start-up state, inside the module
// (startup_state.h); the program's other modules cannot include it.
#pragma once

#include "door/startup/startup_state.h"
