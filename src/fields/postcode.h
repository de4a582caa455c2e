// The postcode lookup over the user form: a district typed by the operator is
// found in "PostCode.DAT" and shown with its town and county.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tamlex::fields {

constexpr int kPostcodeRecordSize = 59;
constexpr int kPostcodeDistrictWidth = 6;
constexpr int kPostcodeTownWidth = 20;
constexpr int kPostcodeCountyWidth = 30;
// The most characters the lookup's prompt takes for a district.
constexpr size_t kPostcodeLookupLength = 3;

struct PostcodeRecord {
  std::string district;  // up to 6
  std::string town;      // up to 20
  std::string county;    // up to 30
};

// Binds the file (program directory + "PostCode.DAT") and the form redraw that
// ends the lookup.
void PostcodeBind(const std::string& path, void (*redrawForm)());
// Forgets the binding (tests start clean with it).
void PostcodeReset();
void PostcodeLookup();
// First record of each letter's group, computed from the file; -1 when absent.
// Index 1 is A, 26 is Z; index 0 is unused.
bool PostcodeLetterTable(const std::string& path, int32_t (&starts)[27], std::string& reason);

// One 59-byte record: three counted strings of widths 6, 20 and 30, the unused
// part of each zero. Encoding fails (with the reason) for a field too long.
bool PostcodeEncode(const PostcodeRecord& record, uint8_t (&out)[kPostcodeRecordSize],
                    std::string& reason);
// Decoding takes at most a field's width of text whatever its length byte says,
// without the zero padding (see base/counted.h).
PostcodeRecord PostcodeDecode(const uint8_t (&in)[kPostcodeRecordSize]);

}  // namespace tamlex::fields
