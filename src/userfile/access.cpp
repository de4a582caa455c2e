// Access to USERS.BBS: the find by name, the two collections into the
// MatchList with their progress display, the load of one record and its save.
// The scans read the file in runs of whole records and take only the name (and
// security) bytes of each; a save rewrites one record as a single write under
// a lock on that record.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/ascii.h"
#include "base/counted.h"
#include "base/little_endian.h"
#include "base/reset.h"
#include "userfile/userfile.h"
#include "userfile/userfile_state.h"

using namespace tamlex::base;
using namespace tamlex::platform::dos;

namespace tamlex::userfile {

namespace {
UserFileState gUserFile;
}  // namespace

const UserFileState& UserFile() { return gUserFile; }
UserFileState& UserFileMutable() { return gUserFile; }


namespace {

constexpr int kProgressColumn = 2;
constexpr int kProgressRow = 2;
constexpr int kProgressColour = 13;  // light magenta on black

// Ends the program with the run-time error when a file operation failed.
void Check(int err) {
  if (err != kDosOk) RunTimeError(err, gUserFile.path);
}

// (Re)opens the user file for reading: looking needs no write access.
void OpenUserFile() {
  if (DosIsOpen(gUserFile.file)) DosClose(gUserFile.file);
  Check(DosOpen(gUserFile.file, gUserFile.path, DosMode::kRead));
}

// Closes the user file.
void CloseUserFile() {
  if (DosIsOpen(gUserFile.file)) Check(DosClose(gUserFile.file));
}

// Number of whole records; a trailing partial record is not counted.
uint32_t WholeRecords() {
  uint64_t size = 0;
  Check(DosFileSize(gUserFile.file, size));
  return static_cast<uint32_t>(size / kUserRecordSize);
}

// Byte offset of a record (numbered from 1).
uint64_t RecordStart(uint32_t recordNumber) {
  return static_cast<uint64_t>(recordNumber - 1) * kUserRecordSize;
}

// Reads the Name field of the record at start into the scratch record.
void ReadScratchName(uint64_t start) {
  uint8_t bytes[1 + kUserNameWidth];
  Check(DosReadAt(gUserFile.file, start + kUserNameOffset, bytes, sizeof bytes));
  gUserFile.scratch.Name = CountedDecode(bytes, kUserNameWidth);
}

// Reads the Security field of the record at start into the scratch record.
void ReadScratchSecurity(uint64_t start) {
  uint8_t bytes[2];
  Check(DosReadAt(gUserFile.file, start + kUserSecurityOffset, bytes, sizeof bytes));
  gUserFile.scratch.Security = ReadLe16(bytes);
}

// Records a scan reads in one transfer: one system call for 64 records in
// place of one for each.
constexpr uint32_t kScanBlockRecords = 64;

// The run of whole records a scan last read; record n is at
// (n - first) * kUserRecordSize.
struct ScanBlock {
  std::vector<uint8_t> bytes;
  uint32_t first = 0, count = 0;
};

// Record n (at most total) from the block, which reads the run starting at n
// when n lies past it; nullptr when that run cannot be read whole (the file
// shrank since it was measured), so that the caller reads the record's bytes
// alone and a failure stops at the very record it reached.
const uint8_t* BlockRecord(ScanBlock& block, uint32_t n, uint32_t total) {
  if (n < block.first || n - block.first >= block.count) {
    const uint32_t count = std::min(kScanBlockRecords, total - n + 1);
    block.bytes.resize(static_cast<size_t>(count) * kUserRecordSize);
    block.count = 0;
    if (DosReadAt(gUserFile.file, RecordStart(n), block.bytes.data(), block.bytes.size()) != kDosOk) {
      return nullptr;
    }
    block.first = n;
    block.count = count;
  }
  return block.bytes.data() + static_cast<size_t>(n - block.first) * kUserRecordSize;
}

// The Name field of record n into the scratch record, from the block.
void ScanName(ScanBlock& block, uint32_t n, uint32_t total) {
  const uint8_t* raw = BlockRecord(block, n, total);
  if (raw == nullptr) {
    ReadScratchName(RecordStart(n));
  } else {
    gUserFile.scratch.Name.assign(reinterpret_cast<const char*>(raw + kUserNameOffset + 1),
                                  CountedDecodedLength(raw + kUserNameOffset, kUserNameWidth));
  }
}

// The Name and Security fields of record n into the scratch record, from the block.
void ScanNameAndSecurity(ScanBlock& block, uint32_t n, uint32_t total) {
  const uint8_t* raw = BlockRecord(block, n, total);
  if (raw == nullptr) {
    ReadScratchName(RecordStart(n));
    ReadScratchSecurity(RecordStart(n));
  } else {
    gUserFile.scratch.Name.assign(reinterpret_cast<const char*>(raw + kUserNameOffset + 1),
                                  CountedDecodedLength(raw + kUserNameOffset, kUserNameWidth));
    gUserFile.scratch.Security = ReadLe16(raw + kUserSecurityOffset);
  }
}

void ProgressColours(int foreground, int background) {
  if (gUserFile.progress.setColours != nullptr) gUserFile.progress.setColours(foreground, background);
}

void ProgressWriteAt(int column, int row, const std::string& text) {
  if (gUserFile.progress.writeAt != nullptr) gUserFile.progress.writeAt(column, row, text);
}

void ProgressGotoXY(int column, int row) {
  if (gUserFile.progress.gotoXY != nullptr) gUserFile.progress.gotoXY(column, row);
}

// Percentage of done out of total, truncated; 100 when there is nothing to do.
int Percent(uint64_t done, uint64_t total) {
  return total == 0 ? 100 : static_cast<int>(done * 100 / total);
}

// Shows the percentage at column 2, row 2 when its text differs from what is
// already there; the cursor then goes home.
void ShowProgress(int percent, const char* suffix) {
  // Most records leave the whole-number figure as it was: no text is made then.
  if (percent == gUserFile.lastPercent && suffix == gUserFile.lastSuffix) return;
  gUserFile.lastPercent = percent;
  gUserFile.lastSuffix = suffix;
  char text[16];
  std::snprintf(text, sizeof text, "%3d%s", percent, suffix);
  if (gUserFile.lastProgress == text) return;
  gUserFile.lastProgress = text;
  ProgressWriteAt(kProgressColumn, kProgressRow, text);
  ProgressGotoXY(1, 1);
  if (gUserFile.progressObserver != nullptr) gUserFile.progressObserver(gUserFile.lastProgress);
}

// Blanks the progress field.
void ClearProgress(int width) {
  ProgressWriteAt(kProgressColumn, kProgressRow, std::string(static_cast<size_t>(width), ' '));
  gUserFile.lastProgress.clear();
  gUserFile.lastPercent = -1;
}

// Whole-name comparison, a to z case-blind.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// Adds the scratch name with its record number to the MatchList while there
// is room; later matches are left out so the count never exceeds the list.
void AddMatch(uint16_t& count, uint32_t recordNumber) {
  if (count >= kMatchListMax) {
    ++gUserFile.matchesLeftOut;
    return;
  }
  ++count;
  if (gUserFile.matchList.size() <= count) gUserFile.matchList.resize(count + 1u);
  gUserFile.matchList[count].Name = gUserFile.scratch.Name;
  gUserFile.matchList[count].RecordNumber = recordNumber;
}

// Reads a whole record into the scratch record (the file is open).
void ReadScratchRecord(uint32_t recordNumber) {
  uint8_t raw[kUserRecordSize];
  if (recordNumber == 0) RunTimeError(kDosDiskReadError, gUserFile.path);
  Check(DosReadAt(gUserFile.file, RecordStart(recordNumber), raw, sizeof raw));
  UserRecordDecode(raw, gUserFile.scratch);
}

}  // namespace

// Binds the user file's path for every later operation.
void UserFileBind(const std::string& path) { gUserFile.path = path; }

// Binds how the progress is drawn.
void UserFileSetProgress(const UserFileProgress& progress) { gUserFile.progress = progress; }

// Closes the file and clears the module's state.
void UserFileReset() {
  if (DosIsOpen(gUserFile.file)) DosClose(gUserFile.file);
  gUserFile.path.clear();
  gUserFile.file = DosFile{};
  gUserFile.scratch = UserRecord{};
  gUserFile.currentRecord = 0;
  gUserFile.endOfFile = false;
  gUserFile.matchList = std::vector<MatchEntry>{};
  gUserFile.matchCount = 0;
  gUserFile.matchesLeftOut = 0;
  gUserFile.lastProgress.clear();
  gUserFile.lastPercent = -1;
  gUserFile.progressObserver = nullptr;
  gUserFile.progress = UserFileProgress{};
}

// Finds the first record whose name equals name (a to z case-blind) and loads
// it; recordNumber is the last record examined (0 when the file has none).
bool FindUser(const std::string& name, UserRecord& rec, uint32_t& recordNumber) {
  gUserFile.endOfFile = false;
  gUserFile.lastProgress.clear();
  gUserFile.lastPercent = -1;
  OpenUserFile();
  const uint32_t total = WholeRecords();
  recordNumber = 0;
  ProgressColours(kProgressColour, 0);
  bool found = false;
  ScanBlock block;
  if (total == 0) gUserFile.endOfFile = true;
  while (!gUserFile.endOfFile) {
    ++recordNumber;
    gUserFile.currentRecord = recordNumber;
    ScanName(block, recordNumber, total);
    ShowProgress(Percent(recordNumber, total), " %   ");
    if (recordNumber >= total) gUserFile.endOfFile = true;
    if (SameName(gUserFile.scratch.Name, name)) {
      found = true;
      break;
    }
  }
  if (found) ReadScratchRecord(recordNumber);
  rec = gUserFile.scratch;
  ClearProgress(8);
  CloseUserFile();
  return found;
}

// Whether keyword occurs anywhere in name, a to z case-blind; an empty keyword
// occurs in every name.
bool NameContains(const std::string& name, const std::string& keyword) {
  if (keyword.size() > name.size()) return false;
  const size_t last = name.size() - keyword.size();
  for (size_t i = 0; i <= last; ++i) {
    size_t j = 0;
    while (j < keyword.size() &&
           UpperAscii(name[i + j]) == UpperAscii(keyword[j])) {
      ++j;
    }
    if (j == keyword.size()) return true;
  }
  return false;
}

// Starts a collection: an empty list, the file opened, the progress colours
// set; returns the number of whole records.
static uint32_t BeginCollection() {
  gUserFile.matchCount = 0;
  gUserFile.matchesLeftOut = 0;
  gUserFile.endOfFile = false;
  gUserFile.lastProgress.clear();
  gUserFile.lastPercent = -1;
  OpenUserFile();
  const uint32_t total = WholeRecords();
  ProgressColours(kProgressColour, 0);
  return total;
}

// Ends a collection of count matches, clearing the progress with blanks.
static uint16_t EndCollection(uint16_t count, int blanks) {
  gUserFile.endOfFile = true;
  gUserFile.matchCount = count;
  ClearProgress(blanks);
  return count;
}

// Lists every record whose name contains the keyword (its first 41
// characters); the file stays open for LoadUser.
uint16_t CollectByKeyword(const std::string& keyword) {
  const std::string key = keyword.substr(0, 41);
  const uint32_t total = BeginCollection();
  uint16_t count = 0;
  ScanBlock block;
  for (uint32_t record = 1; record <= total; ++record) {
    ScanName(block, record, total);
    ShowProgress(Percent(record - 1, total), " %    ");
    if (NameContains(gUserFile.scratch.Name, key)) AddMatch(count, record);
  }
  return EndCollection(count, 6);
}

// Lists every record whose security level is at most highest; the file stays
// open for LoadUser.
uint16_t CollectBySecurity(uint16_t highest) {
  const uint32_t total = BeginCollection();
  uint16_t count = 0;
  ScanBlock block;
  for (uint32_t record = 1; record <= total; ++record) {
    ScanNameAndSecurity(block, record, total);
    ProgressColours(kProgressColour, 0);
    if (gUserFile.scratch.Security <= highest) AddMatch(count, record);
    ShowProgress(Percent(record - 1, total), " %    ");
  }
  return EndCollection(count, 8);
}

// Loads one whole record into rec. Uses the file a collection left open, or
// opens it for this load alone.
void LoadUser(uint32_t recordNumber, UserRecord& rec) {
  gUserFile.currentRecord = recordNumber;
  const bool wasOpen = DosIsOpen(gUserFile.file);
  if (!wasOpen) OpenUserFile();
  ReadScratchRecord(recordNumber);
  rec = gUserFile.scratch;
  if (!wasOpen) CloseUserFile();
}

// Rewrites bytes 0..968 of one record: the record is read as it stands under
// a lock on its range, the fields are laid over it and the result goes out in
// one write, flushed to disk before the lock is released. The only place the
// file is opened for writing.
int SaveUser(const UserRecord& rec, uint32_t recordNumber, const UserRecord* loaded) {
  if (DosIsOpen(gUserFile.file)) DosClose(gUserFile.file);
  if (recordNumber == 0) return kDosDiskReadError;
  int err = DosOpen(gUserFile.file, gUserFile.path, DosMode::kReadWrite);
  if (err != kDosOk) return err;
  const uint64_t start = RecordStart(recordNumber);
  uint8_t raw[kUserRecordSize];
  err = DosLockRange(gUserFile.file, start, kUserRecordSize);
  if (err == kDosOk) err = DosReadAt(gUserFile.file, start, raw, sizeof raw);
  if (err == kDosOk) {
    if (loaded != nullptr) {
      UserRecordLayChanges(*loaded, rec, raw);
    } else {
      UserRecordEncode(rec, raw);
    }
    err = DosWriteAt(gUserFile.file, start, raw, kUserRecordWritten);
  }
  if (err == kDosOk) err = DosFlush(gUserFile.file);
  if (err == kDosOk) err = DosUnlockRange(gUserFile.file, start, kUserRecordSize);
  // Closing also releases a lock left by a failed step.
  const int closed = DosClose(gUserFile.file);
  return err != kDosOk ? err : closed;
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kUserfile, 0, UserFileReset};
}  // namespace

}  // namespace tamlex::userfile
