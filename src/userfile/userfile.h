// USERS.BBS: the only code that reads and writes the file (the layout of its
// records is in formats/users_bbs.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/users_bbs.h"
#include "platform/dos/dosfile.h"

namespace tamlex::userfile {

constexpr int kMatchListMax = 1000;

// The record's layout and codec (formats/users_bbs.h), named here as the user
// file's own.
using formats::kUserNameOffset;
using formats::kUserNameWidth;
using formats::kUserRecordSize;
using formats::kUserRecordWritten;
using formats::kUserSecurityOffset;
using formats::Crc32Update;
using formats::PasswordHash;
using formats::UserRecord;
using formats::UserRecordDecode;
using formats::UserRecordEncode;
using formats::UserRecordLayChanges;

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
  // Entries 1..count (0 is not used), grown as matches are added: up to
  // kMatchListMax + 1 of them.
  std::vector<MatchEntry> matchList;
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

}  // namespace tamlex::userfile
