// For tests only: write access to the screen model, inside the module
// (screen_state.h); the program's other modules cannot include it.
#pragma once

#include "platform/local/screen_state.h"
