// For tests only: write access to the editor's state and settings, inside the module
// (editor_state.h); the program's other modules cannot include it.
#pragma once

#include "editor/editor_state.h"
