// USERS.BBS: the layout of its 1016-byte records, the held copy of one record,
// and the pure conversions between the two.
#pragma once
#include <cstdint>
#include <string>

namespace tamlex::formats {

constexpr int kUserRecordSize = 1016;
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

// The hash kept in PasswordCrc: the reflected CRC-32 of the upper-cased
// password without its final complement (JAMCRC).
uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, uint16_t count);
uint32_t PasswordHash(const std::string& password);

}  // namespace tamlex::formats
