// For tests only: write access to the port driver record, inside the module
// (port_state.h); the program's other modules cannot include it.
#pragma once

#include "serial/port_state.h"
