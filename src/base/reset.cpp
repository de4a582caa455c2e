#include "base/reset.h"

#include <algorithm>
#include <vector>

namespace tamlex::base {

namespace {

struct Entry {
  ResetLayer layer;
  uint8_t step;
  ResetFn reset;
};

// Built by the joins while the program's static objects are made, so it is
// made at its first use.
std::vector<Entry>& Entries() {
  static std::vector<Entry> entries;
  return entries;
}

}  // namespace

ResetJoin::ResetJoin(ResetLayer layer, uint8_t step, ResetFn reset) {
  std::vector<Entry>& entries = Entries();
  entries.push_back(Entry{layer, step, reset});
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.layer != b.layer) return a.layer > b.layer;
    return a.step < b.step;
  });
}

void ResetEveryModule() {
  for (const Entry& e : Entries()) e.reset();
}

}  // namespace tamlex::base
