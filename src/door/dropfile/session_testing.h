// For tests only: write access to the session record, inside the module
// (session_state.h); the program's other modules cannot include it.
#pragma once

#include "door/dropfile/session_state.h"
