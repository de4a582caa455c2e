// For tests only: write access to the shell's state, inside the module
// (app_state.h); the program's other modules cannot include it.
#pragma once

#include "app/app_state.h"
