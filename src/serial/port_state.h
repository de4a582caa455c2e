// Inside the module: write access to its state for its own files and its tests;
// other modules read it through the accessors of the public header.
#pragma once

#include "serial/port.h"

namespace tamlex::serial {

PortDriver& PortMutable();

}  // namespace tamlex::serial
