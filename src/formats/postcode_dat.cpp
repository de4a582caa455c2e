// The record layout of "PostCode.DAT", shared by the lookup and the tool that
// builds the file.
#include "base/counted.h"
#include "formats/postcode_dat.h"

using namespace tamlex::base;

namespace tamlex::formats {

namespace {

// Writes s as a counted string of the given width at out; false when it is too long.
bool PutCounted(const std::string& s, size_t width, uint8_t* out) {
  if (s.size() > width) return false;
  CountedEncode(out, width, s);
  return true;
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
  return PostcodeRecord{CountedDecode(in, kPostcodeDistrictWidth), CountedDecode(in + 7, kPostcodeTownWidth),
                        CountedDecode(in + 28, kPostcodeCountyWidth)};
}

}  // namespace tamlex::formats
