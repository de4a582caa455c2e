// USERS.BBS: the layout of its 1016-byte records, the held copy of one record,
// and the only code that reads and writes the file.
#pragma once
#include <cstdint>
#include <string>

#include "platform/dos/dosfile.h"

namespace tamlex::userfile {

constexpr int kUserRecordSize = 1016;
constexpr int kMatchListMax = 1000;
// Bytes 0..968 are the part of a record that a save rewrites.
constexpr int kUserRecordWritten = 969;
// Offsets and widths the scans read on their own.
constexpr int kUserNameOffset = 0;
constexpr int kUserNameWidth = 35;
constexpr int kUserSecurityOffset = 450;

struct UserRecord {
  std::string Name, Location, Address1, Address2, Address3, Handle, Comment;
  uint32_t PasswordCrc = 0;
  std::string DataPhone, HomePhone, CarriedText, LastDateOnline;
  bool Attributes[16] = {};  // bits 0-7 of Attributes1, then bits 0-7 of Attributes2
  char FlagsA[8] = {}, FlagsB[8] = {}, FlagsC[8] = {}, FlagsD[8] = {};  // 'X' or '-'
  int32_t Credit = 0, Pending = 0;
  uint16_t Group = 0, MessagesPosted = 0, Security = 0;
  int32_t HighestMessageRead = 0, NumberOfCalls = 0, Uploads = 0, Downloads = 0, UploadsK = 0,
          DownloadsK = 0, TodaysK = 0;
  uint16_t TimeUsedToday = 0, ScreenLength = 0;
  uint8_t LastPwChange = 0;
  std::string FirstDate, BirthDate, SubDate;
  uint8_t Language = 0, CarriedByte = 0;
  std::string Forward;
  uint16_t LastMsgArea = 0, LastFileArea = 0;
  char Protocol = 0;
  uint16_t LastFileGroup = 0;
  uint8_t LastDobCheck = 0;
  char Sex = 'U';
  uint16_t CarriedNumber = 0;
  uint16_t LastMessageGroup = 0;
  bool CombinedScanOnly = false;
  std::string Password;
};

// Raw record to held copy. Counted strings take at most their field's width of
// text whatever the length byte says; the 32-bit counters are read whole.
void UserRecordDecode(const uint8_t* raw, UserRecord& rec);
// Held copy laid over a raw record (bytes 0..968; the not-held bytes, the high
// bytes of CarriedNumber and 969..1015 untouched). Strings longer than their
// field are cut to its width.
void UserRecordEncode(const UserRecord& rec, uint8_t* raw);
// Encodes into raw (the record as it stands on disk) every member a save writes
// in which edited differs from loaded, each toggle and each flag as its own
// bit; all other bytes of raw stay exactly as they are.
void UserRecordLayChanges(const UserRecord& loaded, const UserRecord& edited, uint8_t* raw);

// A record number counts from 1. It is held in 32 bits so that files of more
// than 65,535 records are still addressed correctly.
struct MatchEntry {
  std::string Name;
  uint32_t RecordNumber = 0;
};

// How a search draws its progress on both screens: the user file knows what to
// show and where, the console above it how to draw. Unset entries draw nothing.
struct UserFileProgress {
  void (*setColours)(int foreground, int background) = nullptr;
  void (*writeAt)(int column, int row, const std::string& text) = nullptr;
  void (*gotoXY)(int column, int row) = nullptr;
};

struct UserFileState {
  std::string path;  // bound once at start-up
  platform::dos::DosFile file;      // open between a collection and the next operation
  UserRecord scratch;
  uint32_t currentRecord = 0;
  bool endOfFile = false;
  MatchEntry matchList[kMatchListMax + 1];  // entries 1..count
  uint16_t matchCount = 0;
  uint32_t matchesLeftOut = 0;  // matches of the last collection past the list's capacity
  std::string lastProgress;  // progress text on screen, redrawn only on change
  int lastPercent = -1;      // the figure it shows, -1 when none is shown
  const char* lastSuffix = nullptr;
  // Called with every progress text as it is drawn (tests watch the sequence).
  void (*progressObserver)(const std::string& text) = nullptr;
  UserFileProgress progress;
};

const UserFileState& UserFile();  // read-only

void UserFileBind(const std::string& path);
// Binds the progress drawing; a reset unbinds it.
void UserFileSetProgress(const UserFileProgress& progress);
// Closes the file and clears every field, the bound path included.
void UserFileReset();

// The find, the collections and the load open the file for reading only; a
// failing file operation ends the program with the run-time error (2 missing
// file, 100 read past the end).
bool FindUser(const std::string& name, UserRecord& rec, uint32_t& recordNumber);
uint16_t CollectByKeyword(const std::string& keyword);
uint16_t CollectBySecurity(uint16_t highest);
void LoadUser(uint32_t recordNumber, UserRecord& rec);
// Rewrites one record: read as it stands under a lock on its range, the
// record's fields laid over it, one write, flushed before the lock goes. With
// `loaded` (the record as it was read when editing began) only the members in
// which rec differs from it are laid over, so that what another node saved in
// the meantime stays; without it every held field is written. Returns kDosOk,
// or the DOS error of the step that failed (its reason in DosLastReason()):
// the program is not stopped here, so that the caller can say what was lost
// before it stops.
[[nodiscard]] int SaveUser(const UserRecord& rec, uint32_t recordNumber, const UserRecord* loaded = nullptr);

// Keyword containment as the keyword collection uses it (a to z case-blind).
bool NameContains(const std::string& name, const std::string& keyword);

uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, uint16_t count);
uint32_t PasswordHash(const std::string& password);

}  // namespace tamlex::userfile
