// The Tamlex.CFG record: decoding it into the named fields and encoding them
// back over the record as read, by walking the field tables of config.h.
#include "formats/config.h"

#include <cstring>

#include "base/counted.h"
#include "base/little_endian.h"

using namespace tamlex::base;

namespace tamlex::formats {

namespace {

// Bytes one entry of a name list takes: the length byte and the text.
constexpr int kNameEntryBytes = 1 + kConfigNameWidth;

}  // namespace

void ConfigDecode(const uint8_t* raw, ProgramConfig& cfg) {
  std::memcpy(cfg.raw, raw, kConfigSize);
  for (const ConfigTextField& f : kConfigTexts) cfg.*f.member = CountedDecode(raw + f.offset, kConfigTextWidth);
  for (const ConfigFlagField& f : kConfigFlags) cfg.*f.member = raw[f.offset] != 0;
  for (const ConfigNameList& f : kConfigNameLists) {
    for (int i = 0; i < kConfigNameCount; ++i) {
      (cfg.*f.member)[i] = CountedDecode(raw + f.offset + i * kNameEntryBytes, kConfigNameWidth);
    }
  }
  for (const ConfigWordField& f : kConfigWords) cfg.*f.member = ReadLe16(raw + f.offset);
}

void ConfigEncode(const ProgramConfig& cfg, uint8_t* raw) {
  std::memcpy(raw, cfg.raw, kConfigSize);
  for (const ConfigTextField& f : kConfigTexts) CountedEncode(raw + f.offset, kConfigTextWidth, cfg.*f.member);
  for (const ConfigFlagField& f : kConfigFlags) raw[f.offset] = cfg.*f.member ? 1 : 0;
  for (const ConfigNameList& f : kConfigNameLists) {
    for (int i = 0; i < kConfigNameCount; ++i) {
      CountedEncode(raw + f.offset + i * kNameEntryBytes, kConfigNameWidth, (cfg.*f.member)[i]);
    }
  }
  for (const ConfigWordField& f : kConfigWords) WriteLe16(raw + f.offset, cfg.*f.member);
}

}  // namespace tamlex::formats
