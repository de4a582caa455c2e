// Reading the postcode source data/uk-postcode-districts.csv into the records of
// "PostCode.DAT". The source is a CSV file (fields may be quoted, "" inside quotes
// is one quote) whose first line names its columns; three are used: postcode
// (the district), town and region. A district's town is its town, or its region
// where the town is blank; its county is its region. The districts are grouped
// by their first letter, the groups in letter order.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "formats/postcode_dat.h"

using namespace tamlex::formats;

// What the reader did to the source besides copying it.
struct PostcodeSourceNotes {
  // One line per name cut to its field's width: "EH10 town: LONG -> SHORT".
  std::vector<std::string> shortened;
  // Districts longer than the lookup's prompt takes: kept, but no one can ask for them.
  size_t beyondLookup = 0;
};

// Parses the whole source. Blank lines and lines starting with "#" are skipped.
// On a line it cannot use (a header without the postcode, town and region
// columns, an unclosed quote, a field count other than the header's, characters
// outside printable ASCII, a district not starting with a letter, holding a
// blank or longer than the file's 6 characters, an empty region, a letter group
// out of order, a district given twice) it returns false and error names the
// line number and the fault.
bool PostcodeSourceParse(const std::string& text, std::vector<PostcodeRecord>& records,
                         PostcodeSourceNotes& notes, std::string& error);
// A name cut to at most width characters: at the last blank or after the last
// hyphen that leaves at most width, then without trailing joining words ("and",
// "with", "on", "the", "of", "in", "cum", "upon", "St") and punctuation; a name
// with no such break is cut at width.
std::string PostcodeShortenName(const std::string& name, size_t width);
// The file image: the encoded records one after the other.
std::string PostcodeSourceImage(const std::vector<PostcodeRecord>& records);
