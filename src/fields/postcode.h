// The postcode lookup over the user form: a district typed by the operator is
// found in "PostCode.DAT" and shown with its town and county.
#pragma once
#include <cstdint>
#include <string>

constexpr int kPostcodeRecordSize = 59;

struct PostcodeRecord {
  std::string district;  // up to 6
  std::string town;      // up to 20
  std::string county;    // up to 30
};

// Binds the file (program directory + "PostCode.DAT") and the form redraw that
// ends the lookup.
void PostcodeBind(const std::string& path, void (*redrawForm)());
void PostcodeLookup();
// First record of each letter's group, computed from the file; -1 when absent.
bool PostcodeLetterTable(const std::string& path, int32_t (&starts)[27], std::string& reason);
