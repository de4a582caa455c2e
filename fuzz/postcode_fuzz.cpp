// Random PostCode.DAT files and typed districts through the record codec, the
// letter table and the lookup box. The first byte gives how many of the next
// bytes are the keys typed into the box (Enter and one more key follow them);
// the rest is the file. Invariants: decoded fields within their widths and
// stable under a round trip, each letter's table entry the first record of that
// letter (computed here on its own), the lookup ending through the form's
// redraw without a run-time stop, and nothing drawn outside rows 10 to 14.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/dropfile/session_testing.h"
#include "fields/postcode.h"
#include "fuzz_scratch.h"
#include "platform/local/keyboard.h"
#include "platform/local/screen.h"
#include "support/test_support.h"

using namespace tamlex::platform::local;
using namespace tamlex::dropfile;
using namespace tamlex::fields;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

int gRedraws = 0;
void CountRedraw() { ++gRedraws; }

// Record n's field widths and its stable round trip.
void CheckRecord(const uint8_t* raw) {
  uint8_t in[kPostcodeRecordSize];
  for (int i = 0; i < kPostcodeRecordSize; ++i) in[i] = raw[i];
  const PostcodeRecord r = PostcodeDecode(in);
  Check(r.district.size() <= kPostcodeDistrictWidth && r.town.size() <= kPostcodeTownWidth &&
        r.county.size() <= kPostcodeCountyWidth);
  uint8_t out[kPostcodeRecordSize];
  std::string reason;
  Check(PostcodeEncode(r, out, reason));
  const PostcodeRecord again = PostcodeDecode(out);
  Check(again.district == r.district && again.town == r.town && again.county == r.county);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t keyCount = data[0] % 8 < size - 1 ? data[0] % 8 : size - 1;
  const std::string keys(reinterpret_cast<const char*>(data + 1), keyCount);
  const uint8_t* file = data + 1 + keyCount;
  const size_t fileSize = size - 1 - keyCount;
  const std::string path = fuzzscratch::Write("PostCode.DAT", file, fileSize);

  ResetAll();
  SessionState().localMode = true;
  const size_t records = fileSize / kPostcodeRecordSize;
  for (size_t n = 0; n < records; ++n) CheckRecord(file + n * kPostcodeRecordSize);

  int32_t starts[27];
  std::string reason;
  Check(PostcodeLetterTable(path, starts, reason));
  for (int letter = 1; letter <= 26; ++letter) {
    int32_t first = -1;
    for (size_t n = 0; n < records && first < 0; ++n) {
      const uint8_t* r = file + n * kPostcodeRecordSize;
      const uint8_t c = r[1] >= 'a' && r[1] <= 'z' ? static_cast<uint8_t>(r[1] - 32) : r[1];
      if (r[0] != 0 && c == 'A' + letter - 1) first = static_cast<int32_t>(n);
    }
    Check(starts[letter] == first);
  }

  gRedraws = 0;
  PostcodeBind(path, CountRedraw);
  KeyboardScript(keys + "\r ");
  bool exhausted = false;
  const int halt = RunUntilHalt([&] {
    try {
      PostcodeLookup();
    } catch (const KeysExhausted&) {
      exhausted = true;
    }
  });
  Check(halt == -1);
  Check(exhausted || gRedraws == 1);
  const std::string blank(kScreenCols, ' ');
  for (int row = 1; row <= kScreenRows; ++row) {
    if ((row < 10 || row > 14) && ScreenRowText(row) != blank) {
      std::fprintf(stderr, "row %d drawn on: %s\n", row, ScreenRowText(row).c_str());
      std::abort();
    }
  }
  return 0;
}
