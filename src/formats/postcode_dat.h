// "PostCode.DAT": records of 59 bytes, one per postcode district with its town
// and county, in district order; the pure conversions of one record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tamlex::formats {

constexpr int kPostcodeRecordSize = 59;
constexpr int kPostcodeDistrictWidth = 6;
constexpr int kPostcodeTownWidth = 20;
constexpr int kPostcodeCountyWidth = 30;
// The most characters of a district the lookup's prompt takes: longer districts
// in the file are found by their first characters.
constexpr size_t kPostcodeLookupLength = 3;

struct PostcodeRecord {
  std::string district;  // up to 6
  std::string town;      // up to 20
  std::string county;    // up to 30
};

// One 59-byte record: three counted strings of widths 6, 20 and 30, the unused
// part of each zero. Encoding fails (with the reason) for a field too long.
bool PostcodeEncode(const PostcodeRecord& record, uint8_t (&out)[kPostcodeRecordSize],
                    std::string& reason);
// Decoding takes at most a field's width of text whatever its length byte says,
// without the zero padding (see base/counted.h).
PostcodeRecord PostcodeDecode(const uint8_t (&in)[kPostcodeRecordSize]);

}  // namespace tamlex::formats
