// The postcode source reader behind mkpostcode.
#include "postcode_source.h"

#include <cstdint>
#include <set>

#include "base/ascii.h"

using namespace tamlex::base;

namespace {

// The columns the reader takes from the header.
struct Columns {
  int postcode = -1, town = -1, region = -1;
  size_t count = 0;
};

// Splits a CSV line into fields; a field that starts with a quote runs to the
// closing quote, "" inside it being one quote. False with the fault in why.
bool SplitCsv(const std::string& line, std::vector<std::string>& fields, std::string& why) {
  fields.assign(1, "");
  size_t i = 0;
  while (i <= line.size()) {
    std::string& field = fields.back();
    if (i < line.size() && line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) {
          why = "quote not closed on its line";
          return false;
        }
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field.push_back(line[i++]);
      }
      if (i < line.size() && line[i] != ',') {
        why = "text after a closing quote";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ',') field.push_back(line[i++]);
    }
    if (i >= line.size()) break;
    ++i;  // the comma
    fields.emplace_back();
  }
  return true;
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

// Finds the used columns in the header line.
bool ParseHeader(const std::string& line, Columns& columns, std::string& why) {
  std::vector<std::string> names;
  if (!SplitCsv(line, names, why)) return false;
  columns = Columns{};
  columns.count = names.size();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name = UpperAscii(Trim(names[i]));
    int* column = name == "POSTCODE" ? &columns.postcode
                  : name == "TOWN"   ? &columns.town
                  : name == "REGION" ? &columns.region
                                     : nullptr;
    if (column == nullptr) continue;
    if (*column >= 0) {
      why = "header names the column " + Trim(names[i]) + " twice";
      return false;
    }
    *column = static_cast<int>(i);
  }
  if (columns.postcode < 0 || columns.town < 0 || columns.region < 0) {
    why = "header must name the columns postcode, town and region";
    return false;
  }
  return true;
}

// Cuts a name to its field's width and notes it.
std::string FitName(const std::string& district, const char* what, const std::string& name, size_t width,
                    PostcodeSourceNotes& notes) {
  if (name.size() <= width) return name;
  const std::string fitted = PostcodeShortenName(name, width);
  notes.shortened.push_back(district + " " + what + ": " + name + " -> " + fitted);
  return fitted;
}

// Checks one data line's fields and turns them into a record; the fault goes to why.
bool ParseLine(const std::string& line, const Columns& columns, PostcodeRecord& record,
               PostcodeSourceNotes& notes, std::string& why) {
  std::vector<std::string> fields;
  if (!SplitCsv(line, fields, why)) return false;
  if (fields.size() != columns.count) {
    why = "expected " + std::to_string(columns.count) + " fields as in the header, found " +
          std::to_string(fields.size());
    return false;
  }
  if (!Printable(line)) {
    why = "characters outside printable ASCII";
    return false;
  }
  const std::string district = Trim(fields[static_cast<size_t>(columns.postcode)]);
  const std::string town = Trim(fields[static_cast<size_t>(columns.town)]);
  const std::string region = Trim(fields[static_cast<size_t>(columns.region)]);
  const char first = UpperAscii(district.empty() ? '\0' : district[0]);
  if (first < 'A' || first > 'Z') {
    why = "district must start with a letter";
    return false;
  }
  if (district.find(' ') != std::string::npos) {
    why = "district holds a blank";
    return false;
  }
  if (region.empty()) {
    why = "empty region (the county, and the town where the town is blank)";
    return false;
  }
  record.district = district;
  record.town = FitName(district, "town", town.empty() ? region : town, kPostcodeTownWidth, notes);
  record.county = FitName(district, "county", region, kPostcodeCountyWidth, notes);
  uint8_t encoded[kPostcodeRecordSize];
  return PostcodeEncode(record, encoded, why);
}

// True for the short words that join the parts of a place name, which make no
// sense at the end of a cut one.
bool JoiningWord(const std::string& word) {
  static const char* const kWords[] = {"AND", "WITH", "ON", "THE", "OF", "IN", "CUM", "UPON", "ST"};
  const std::string upper = UpperAscii(word);
  for (const char* w : kWords)
    if (upper == w) return true;
  return false;
}

}  // namespace

// Cuts a long name at a word break and tidies its end.
std::string PostcodeShortenName(const std::string& name, size_t width) {
  if (name.size() <= width) return name;
  size_t cut = 0;
  for (size_t i = 1; i <= width; ++i) {
    if (name[i] == ' ' || name[i - 1] == '-') cut = i;
  }
  if (cut == 0) return name.substr(0, width);
  std::string s = name.substr(0, cut);
  for (;;) {
    const size_t end = s.find_last_not_of(" ,-.");
    s.erase(end == std::string::npos ? 0 : end + 1);
    const size_t gap = s.find_last_of(" -");
    if (gap == std::string::npos || !JoiningWord(s.substr(gap + 1))) break;
    s.erase(gap);
  }
  return s.empty() ? name.substr(0, width) : s;
}

// Parses the source into records, stopping at the first line it cannot use.
bool PostcodeSourceParse(const std::string& text, std::vector<PostcodeRecord>& records,
                         PostcodeSourceNotes& notes, std::string& error) {
  records.clear();
  notes = PostcodeSourceNotes{};
  std::set<std::string> seen;
  Columns columns;
  bool haveHeader = false;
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
    std::string why;
    if (!haveHeader) {
      if (ParseHeader(line, columns, why)) {
        haveHeader = true;
        continue;
      }
    } else {
      PostcodeRecord record;
      if (ParseLine(line, columns, record, notes, why)) {
        const std::string upper = UpperAscii(record.district);
        const char letter = upper[0];
        if (letter < lastLetter) {
          why = std::string("group ") + letter + " after group " + lastLetter +
                " (groups must be in letter order)";
        } else if (!seen.insert(upper).second) {
          why = "district " + record.district + " given twice";
        } else {
          lastLetter = letter;
          if (record.district.size() > kPostcodeLookupLength) ++notes.beyondLookup;
          records.push_back(record);
          continue;
        }
      }
    }
    error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  }
  if (!haveHeader) {
    error = "line " + std::to_string(lineNumber) + ": no header line naming the columns";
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
