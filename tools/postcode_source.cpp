// The postcode source reader behind mkpostcode.
#include "postcode_source.h"

#include <cstdint>
#include <set>

#include "base/ascii.h"

using namespace tamlex::base;

namespace {

// Splits a line at commas.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

// Removes blanks at both ends.
std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// True when every byte is printable ASCII (the part of code page 437 a source
// line can spell without ambiguity).
bool Printable(const std::string& s) {
  for (char c : s) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 || b > 126) return false;
  }
  return true;
}

// Checks one line's fields and turns them into a record; the fault goes to why.
bool ParseLine(const std::string& line, PostcodeRecord& record, std::string& why) {
  const std::vector<std::string> fields = SplitFields(line);
  if (fields.size() != 3) {
    why = "expected district,post town,county (3 fields), found " + std::to_string(fields.size());
    return false;
  }
  record = PostcodeRecord{Trim(fields[0]), Trim(fields[1]), Trim(fields[2])};
  if (!Printable(line)) {
    why = "characters outside printable ASCII";
    return false;
  }
  const char first = UpperAscii(record.district.empty() ? '\0' : record.district[0]);
  if (first < 'A' || first > 'Z') {
    why = "district must start with a letter";
    return false;
  }
  if (record.district.size() > kPostcodeLookupLength) {
    // The file could hold it, but the lookup's prompt takes three characters.
    why = "district longer than the 3 characters the lookup takes";
    return false;
  }
  if (record.district.find(' ') != std::string::npos) {
    why = "district holds a blank";
    return false;
  }
  if (record.town.empty() || record.county.empty()) {
    why = "empty post town or county";
    return false;
  }
  uint8_t encoded[kPostcodeRecordSize];
  return PostcodeEncode(record, encoded, why);
}

}  // namespace

// Parses the source into records, stopping at the first line it cannot encode.
bool PostcodeSourceParse(const std::string& text, std::vector<PostcodeRecord>& records,
                         std::string& error) {
  records.clear();
  std::set<std::string> seen;
  char lastLetter = 0;
  size_t lineNumber = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Trim(line).empty() || line[0] == '#') continue;
    PostcodeRecord record;
    std::string why;
    if (ParseLine(line, record, why)) {
      const std::string upper = UpperAscii(record.district);
      const char letter = upper[0];
      if (letter < lastLetter) {
        why = std::string("group ") + letter + " after group " + lastLetter + " (groups must be in letter order)";
      } else if (!seen.insert(upper).second) {
        why = "district " + record.district + " given twice";
      } else {
        lastLetter = letter;
        records.push_back(record);
        continue;
      }
    }
    error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  }
  return true;
}

// Encodes the records as the file's bytes.
std::string PostcodeSourceImage(const std::vector<PostcodeRecord>& records) {
  std::string image;
  for (const PostcodeRecord& r : records) {
    uint8_t encoded[kPostcodeRecordSize];
    std::string why;
    if (PostcodeEncode(r, encoded, why)) image.append(reinterpret_cast<const char*>(encoded), sizeof encoded);
  }
  return image;
}
