// USERS.BBS: the layout of its 1016-byte records, the held copy of one record,
// and the only code that reads and writes the file.
#pragma once
#include <cstdint>
#include <string>

constexpr int kUserRecordSize = 1016;
constexpr int kMatchListMax = 1000;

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

// Raw record to held copy, and held copy laid over a raw record (bytes 0..968;
// the not-held bytes, the high bytes of CarriedNumber and 969..1015 untouched).
void UserRecordDecode(const uint8_t* raw, UserRecord& rec);
void UserRecordEncode(const UserRecord& rec, uint8_t* raw);

struct MatchEntry {
  std::string Name;
  uint16_t RecordNumber = 0;
};

struct UserFileState {
  std::string path;  // bound once at start-up
  UserRecord scratch;
  uint16_t currentRecord = 0;
  bool endOfFile = false;
  MatchEntry matchList[kMatchListMax + 1];  // entries 1..count
  uint16_t matchCount = 0;
};
extern UserFileState gUserFile;

void UserFileBind(const std::string& path);
void UserFileReset();

bool FindUser(const std::string& name, UserRecord& rec, uint16_t& recordNumber);
uint16_t CollectByKeyword(const std::string& keyword);
uint16_t CollectBySecurity(uint16_t highest);
void LoadUser(uint16_t recordNumber, UserRecord& rec);
void SaveUser(const UserRecord& rec, uint16_t recordNumber);

uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, uint16_t count);
uint32_t PasswordHash(const std::string& password);
