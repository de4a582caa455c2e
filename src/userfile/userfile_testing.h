// For tests only: write access to the user file state, inside the module
// (userfile_state.h); the program's other modules cannot include it.
#pragma once

#include "userfile/userfile_state.h"
