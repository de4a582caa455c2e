// For tests only: write access to the channel record and the opening steps, inside the module
// (channel_internal.h); the program's other modules cannot include it.
#pragma once

#include "platform/line/channel_internal.h"
