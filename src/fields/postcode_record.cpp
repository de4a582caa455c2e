// The record layout of "PostCode.DAT", shared by the lookup and the tool that
// builds the file.
#include <cstring>

#include "fields/postcode.h"

namespace tamlex::fields {

namespace {

// Writes s as a counted string of the given width at out; false when it is too long.
bool PutCounted(const std::string& s, size_t width, uint8_t* out) {
  if (s.size() > width) return false;
  std::memset(out, 0, width + 1);
  out[0] = static_cast<uint8_t>(s.size());
  std::memcpy(out + 1, s.data(), s.size());
  return true;
}

// Reads a counted string of the given width, its length clamped to the width.
std::string GetCounted(const uint8_t* in, size_t width) {
  const size_t length = in[0] > width ? width : in[0];
  return std::string(reinterpret_cast<const char*>(in + 1), length);
}

}  // namespace

// Encodes one record; the reason names the field that does not fit.
bool PostcodeEncode(const PostcodeRecord& record, uint8_t (&out)[kPostcodeRecordSize],
                    std::string& reason) {
  if (!PutCounted(record.district, kPostcodeDistrictWidth, out)) {
    reason = "district longer than 6 characters";
    return false;
  }
  if (!PutCounted(record.town, kPostcodeTownWidth, out + 7)) {
    reason = "post town longer than 20 characters";
    return false;
  }
  if (!PutCounted(record.county, kPostcodeCountyWidth, out + 28)) {
    reason = "county longer than 30 characters";
    return false;
  }
  return true;
}

// Decodes one record.
PostcodeRecord PostcodeDecode(const uint8_t (&in)[kPostcodeRecordSize]) {
  return PostcodeRecord{GetCounted(in, kPostcodeDistrictWidth), GetCounted(in + 7, kPostcodeTownWidth),
                        GetCounted(in + 28, kPostcodeCountyWidth)};
}

}  // namespace tamlex::fields
