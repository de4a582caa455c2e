// The postcode lookup over the user form: a district typed by the operator is
// found in "PostCode.DAT" and shown with its town and county.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/postcode_dat.h"

namespace tamlex::fields {

// The file's record and its codec (formats/postcode_dat.h), named here as the
// lookup's own.
using formats::kPostcodeCountyWidth;
using formats::kPostcodeDistrictWidth;
using formats::kPostcodeRecordSize;
using formats::kPostcodeTownWidth;
using formats::PostcodeDecode;
using formats::PostcodeEncode;
using formats::PostcodeRecord;
using formats::kPostcodeLookupLength;

// Binds the file (program directory + "PostCode.DAT") and the form redraw that
// ends the lookup.
void PostcodeBind(const std::string& path, void (*redrawForm)());
// Forgets the binding (tests start clean with it).
void PostcodeReset();
void PostcodeLookup();
// First record of each letter's group, computed from the file; -1 when absent.
// Index 1 is A, 26 is Z; index 0 is unused.
bool PostcodeLetterTable(const std::string& path, int32_t (&starts)[27], std::string& reason);

}  // namespace tamlex::fields
