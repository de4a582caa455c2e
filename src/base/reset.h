// The registry of module resets: every module's state back to how the program
// starts, so each test begins from a clean program. A module joins once for each
// file that owns part of its state, with a ResetJoin object beside that state;
// only the files linked into a program join it.
#pragma once
#include <cstdint>

namespace tamlex::base {

// The layers, lowest first, in the order of the layer table.
enum class ResetLayer : uint8_t {
  kDos,
  kLocal,
  kLine,
  kPc,
  kSerial,
  kDropfile,
  kConsole,
  kStartup,
  kUserfile,
  kFields,
  kEditor,
  kApp,
};

using ResetFn = void (*)();

// Joins reset to the registry for its layer; step orders the joins of one module
// (lowest first).
struct ResetJoin {
  ResetJoin(ResetLayer layer, uint8_t step, ResetFn reset);
};

// Runs every joined reset, the highest layer first: a module gives back what it
// holds in the modules below it (channels, vectors, ports) before they go back
// to their own start.
void ResetEveryModule();

}  // namespace tamlex::base
