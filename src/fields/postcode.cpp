// The postcode lookup: a box over the form asks for a district, the file's
// group for its first letter is searched, and the result (or a notice that it
// is not on file, or that the file cannot be read) is shown until a key.
#include <cstdint>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/counted.h"
#include "base/reset.h"
#include "door/console/console.h"
#include "fields/fields.h"
#include "fields/postcode.h"
#include "platform/dos/dosfile.h"

using namespace tamlex::base;
using namespace tamlex::platform::dos;
using namespace tamlex::console;

namespace tamlex::fields {

namespace {

struct PostcodeState {
  std::string path;
  void (*redrawForm)() = nullptr;
};
PostcodeState gPostcode;

constexpr uint8_t kFill = 176;
constexpr int kBoxLeft = 30, kBoxTop = 10, kInnerLeft = 31, kInnerRight = 52;
constexpr int kRecordsPerChunk = 256;

// The group index of a first character: 1 for A to 26 for Z; anything else is 26.
int LetterIndex(char first) { return (first >= 'A' && first <= 'Z') ? first - 'A' + 1 : 26; }

// Counts the whole records in an open file (a cut-off last record is not one).
int RecordCount(DosFile& f, int64_t& count) {
  uint64_t size = 0;
  const int err = DosFileSize(f, size);
  count = static_cast<int64_t>(size / kPostcodeRecordSize);
  return err;
}

// Reads record n of an open file.
int ReadRecord(DosFile& f, int64_t n, PostcodeRecord& record) {
  uint8_t raw[kPostcodeRecordSize];
  const int err = DosReadAt(f, static_cast<uint64_t>(n) * kPostcodeRecordSize, raw, sizeof raw);
  if (err == kDosOk) record = PostcodeDecode(raw);
  return err;
}

// Scans an open file for the first record of each letter's group.
int ScanLetterTable(DosFile& f, int64_t count, int32_t (&starts)[27]) {
  for (int32_t& s : starts) s = -1;
  std::vector<uint8_t> chunk(kRecordsPerChunk * kPostcodeRecordSize);
  for (int64_t first = 0; first < count; first += kRecordsPerChunk) {
    const int64_t n = count - first < kRecordsPerChunk ? count - first : kRecordsPerChunk;
    const int err = DosReadAt(f, static_cast<uint64_t>(first) * kPostcodeRecordSize, chunk.data(),
                              static_cast<size_t>(n) * kPostcodeRecordSize);
    if (err != kDosOk) return err;
    for (int64_t i = 0; i < n; ++i) {
      const std::string district =
          CountedDecode(&chunk[i * kPostcodeRecordSize], kPostcodeDistrictWidth);
      if (district.empty()) continue;
      const char c = UpperAscii(district[0]);
      if (c >= 'A' && c <= 'Z' && starts[c - 'A' + 1] < 0) {
        starts[c - 'A' + 1] = static_cast<int32_t>(first + i);
      }
    }
  }
  return kDosOk;
}

// Writes a three-line notice inside the box, each line 20 columns.
void ShowNotice(const char* line1, const char* line2, const char* line3) {
  ConsoleSetColours(14, 0);
  ConsoleWriteAt(kInnerLeft, 11, line1);
  ConsoleWriteAt(kInnerLeft, 12, line2);
  ConsoleWriteAt(kInnerLeft, 13, line3);
}

// One result line: the label, its colon and the value, each in its colour.
// The value stops at the box's inner edge: a town or county longer than the
// room left would run over the frame into the form.
void ShowResultLine(int row, int offset, const char* label, int colonColumn, int valueColumn,
                    const std::string& value) {
  ConsoleSetColours(10, 0);
  ConsoleWriteAt(kInnerLeft + offset, row, label);
  ConsoleSetColours(14, 0);
  ConsoleWriteAt(colonColumn + offset, row, ":");
  ConsoleSetColours(11, 0);
  const int room = kInnerRight - (valueColumn + offset) + 1;
  ConsoleWriteFileTextAt(valueColumn + offset, row, value.substr(0, room > 0 ? static_cast<size_t>(room) : 0));
}

// The centring offset of a line whose text would be prefix + value, counted up to 20.
int CentreOffset(int span, size_t prefixLength, const std::string& value) {
  size_t length = prefixLength + value.size();
  if (length > 20) length = 20;
  return (span - static_cast<int>(length)) / 2;
}

// Shows a found district with its town and county.
void ShowFound(const PostcodeRecord& found) {
  // The texts are the file's: a control byte in them shows, it never acts.
  const PostcodeRecord& r = found;
  ConsoleSetColours(14, 0);
  for (int row = 11; row <= 13; ++row) ConsoleWriteAt(kInnerLeft, row, std::string(20, ' '));
  ShowResultLine(11, CentreOffset(22, 11, r.district), "PostCode", 40, 42, r.district);
  ShowResultLine(12, CentreOffset(20, 7, r.town), "Town", 36, 38, r.town);
  ShowResultLine(13, CentreOffset(20, 9, r.county), "County", 37, 39, r.county);
}

// Shows the not-on-file lines.
void ShowNotFound() {
  ShowNotice("    I Am Sorry The   ", "   PostCode Is Not   ",
             "     On File =:\xAA(    ");
}

// Shows the notice for a file that cannot be opened or read.
void ShowFileProblem(bool missing) {
  ShowNotice("  PostCode.DAT is   ", missing ? "      missing       " : "     unreadable     ",
             "   Press Any Key    ");
}

// Searches the file for key; found receives the record. Returns a DOS error number.
int SearchFile(const std::string& key, bool& found, PostcodeRecord& record, bool& missing) {
  found = false;
  missing = false;
  DosFile f;
  int err = DosOpen(f, gPostcode.path, DosMode::kRead);
  if (err != kDosOk) {
    missing = err == kDosFileNotFound || err == kDosPathNotFound;
    return err;
  }
  int64_t count = 0;
  int32_t starts[27];
  err = RecordCount(f, count);
  if (err == kDosOk) err = ScanLetterTable(f, count, starts);
  if (err == kDosOk) {
    const int32_t start = starts[LetterIndex(key[0])];
    for (int64_t n = start < 0 ? 0 : start; n < count; ++n) {
      err = ReadRecord(f, n, record);
      if (err != kDosOk) break;
      const std::string district = UpperAscii(record.district);
      if (district == key) {
        found = true;
        break;
      }
      if (district.empty() || district[0] != key[0]) break;
    }
  }
  DosClose(f);
  return err;
}

}  // namespace

// Binds the file to search and the redraw that ends the lookup.
void PostcodeBind(const std::string& path, void (*redrawForm)()) {
  gPostcode.path = path;
  gPostcode.redrawForm = redrawForm;
}

// Forgets the binding.
void PostcodeReset() { gPostcode = PostcodeState{}; }

// Computes the letter table of a postcode file.
bool PostcodeLetterTable(const std::string& path, int32_t (&starts)[27], std::string& reason) {
  for (int32_t& s : starts) s = -1;
  DosFile f;
  int err = DosOpen(f, path, DosMode::kRead);
  if (err != kDosOk) {
    reason = path + ": cannot open (" + DosLastReason() + ")";
    return false;
  }
  int64_t count = 0;
  err = RecordCount(f, count);
  if (err == kDosOk) err = ScanLetterTable(f, count, starts);
  DosClose(f);
  if (err != kDosOk) {
    reason = path + ": cannot read (" + DosLastReason() + ")";
    return false;
  }
  return true;
}

// Asks for a district, shows what the file holds for it and redraws the form.
void PostcodeLookup() {
  ConsoleSetColours(13, 0);
  const std::string inner(22, '\xC4');
  ConsoleWriteAt(kBoxLeft, kBoxTop, "\xDA" + inner + "\xBF");
  for (int row = 11; row <= 13; ++row) {
    ConsoleWriteAt(kBoxLeft, row, "\xB3" + std::string(22, ' ') + "\xB3");
  }
  ConsoleWriteAt(kBoxLeft, 14, "\xC0" + inner + "\xD9");
  ConsoleSetColours(14, 0);
  ConsoleWriteAt(kInnerLeft, 12, std::string(20, ' '));
  ConsoleWriteAt(kInnerLeft, 11, "  Enter First Part  ");
  ConsoleWriteAt(kInnerLeft, 12, " Of PostCode : " + std::string(3, static_cast<char>(kFill)) + "  ");
  ConsoleGotoXY(45, 13);
  EditResult typed = EditText(kPostcodeLookupLength, 0, 14, 11, "", 46, 12, kFill, false);
  const std::string text = typed.text.substr(0, 5);
  if (typed.exitKey != kKeyEscape && !text.empty()) {
    const std::string key = UpperAscii(text);
    bool found = false, missing = false;
    PostcodeRecord record;
    const int err = SearchFile(key, found, record, missing);
    if (found) {
      ShowFound(record);
    } else if (err != kDosOk) {
      ShowFileProblem(missing);
    } else {
      ShowNotFound();
    }
    ConsoleReadKey();
  }
  if (gPostcode.redrawForm != nullptr) gPostcode.redrawForm();
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kFields, 0, PostcodeReset};
}  // namespace

}  // namespace tamlex::fields
