// Reading the postcode source data/postcodes.csv (district,post town,county,
// grouped by the district's first letter) into the records of "PostCode.DAT".
#pragma once
#include <string>
#include <vector>

#include "fields/postcode.h"

using namespace tamlex::fields;

// Parses the whole source. Blank lines and lines starting with "#" are skipped.
// On a line that cannot be encoded (wrong number of fields, a field too long or
// with characters outside printable ASCII, a district not starting with a letter,
// a district longer than the lookup can be asked for, a letter group out of
// order, a district given twice) it returns false and
// error names the line number and the fault.
bool PostcodeSourceParse(const std::string& text, std::vector<PostcodeRecord>& records,
                         std::string& error);
// The file image: the encoded records one after the other.
std::string PostcodeSourceImage(const std::vector<PostcodeRecord>& records);
