// One USERS.BBS record and its held copy: the byte layout as tables of fields,
// and the conversions in both directions.
#include "base/counted.h"
#include "base/little_endian.h"
#include "formats/users_bbs.h"

using namespace tamlex::base;

namespace tamlex::formats {

namespace {

struct StringField {
  int offset;
  size_t width;  // characters after the length byte
  std::string UserRecord::*member;
};

// Every counted string a save writes back (Password is read only, below).
constexpr StringField kStrings[] = {
    {0, 35, &UserRecord::Name},          {36, 25, &UserRecord::Location},
    {113, 50, &UserRecord::Address1},    {164, 50, &UserRecord::Address2},
    {215, 50, &UserRecord::Address3},    {266, 35, &UserRecord::Handle},
    {302, 80, &UserRecord::Comment},     {387, 15, &UserRecord::DataPhone},
    {403, 15, &UserRecord::HomePhone},   {419, 5, &UserRecord::CarriedText},
    {425, 8, &UserRecord::LastDateOnline}, {887, 8, &UserRecord::FirstDate},
    {896, 8, &UserRecord::BirthDate},    {905, 8, &UserRecord::SubDate},
    {917, 35, &UserRecord::Forward},
};
constexpr StringField kPassword = {969, 15, &UserRecord::Password};

struct Int32Field {
  int offset;
  int32_t UserRecord::*member;
};

// The 32-bit signed counters, read and written as all four bytes.
constexpr Int32Field kInt32s[] = {
    {440, &UserRecord::Credit},         {444, &UserRecord::Pending},
    {452, &UserRecord::HighestMessageRead}, {456, &UserRecord::NumberOfCalls},
    {460, &UserRecord::Uploads},        {464, &UserRecord::Downloads},
    {468, &UserRecord::UploadsK},       {472, &UserRecord::DownloadsK},
    {476, &UserRecord::TodaysK},
};

struct Word16Field {
  int offset;
  uint16_t UserRecord::*member;
};

// CarriedNumber is here too: only its two low bytes are held and written.
constexpr Word16Field kWords[] = {
    {448, &UserRecord::MessagesPosted}, {450, &UserRecord::Security},
    {480, &UserRecord::TimeUsedToday},  {482, &UserRecord::ScreenLength},
    {485, &UserRecord::Group},          {953, &UserRecord::LastMsgArea},
    {955, &UserRecord::LastFileArea},   {958, &UserRecord::LastFileGroup},
    {962, &UserRecord::CarriedNumber},  {966, &UserRecord::LastMessageGroup},
};

struct ByteField {
  int offset;
  uint8_t UserRecord::*member;
};

constexpr ByteField kBytes[] = {
    {484, &UserRecord::LastPwChange},
    {915, &UserRecord::Language},
    {916, &UserRecord::CarriedByte},
    {960, &UserRecord::LastDobCheck},
};

struct FlagField {
  int offset;
  char (UserRecord::*member)[8];
};

constexpr FlagField kFlags[] = {
    {436, &UserRecord::FlagsA},
    {437, &UserRecord::FlagsB},
    {438, &UserRecord::FlagsC},
    {439, &UserRecord::FlagsD},
};

constexpr int kPasswordCrcOffset = 383;
constexpr int kAttributes1Offset = 434;
constexpr int kAttributes2Offset = 435;
constexpr int kProtocolOffset = 957;
constexpr int kSexOffset = 961;
constexpr int kCombinedScanOnlyOffset = 968;

uint8_t SexByte(char sex) { return sex == 'M' ? 1 : sex == 'F' ? 2 : 0; }
uint8_t CombinedScanOnlyByte(bool yes) { return yes ? 1 : 2; }

}  // namespace

// Raw record to held copy.
void UserRecordDecode(const uint8_t* raw, UserRecord& rec) {
  for (const StringField& f : kStrings) rec.*f.member = CountedDecode(raw + f.offset, f.width);
  rec.Password = CountedDecode(raw + kPassword.offset, kPassword.width);
  for (const Int32Field& f : kInt32s) rec.*f.member = static_cast<int32_t>(ReadLe32(raw + f.offset));
  for (const Word16Field& f : kWords) rec.*f.member = ReadLe16(raw + f.offset);
  for (const ByteField& f : kBytes) rec.*f.member = raw[f.offset];
  for (const FlagField& f : kFlags) {
    for (int i = 0; i < 8; ++i) (rec.*f.member)[i] = (raw[f.offset] >> i & 1) ? 'X' : '-';
  }
  rec.PasswordCrc = ReadLe32(raw + kPasswordCrcOffset);
  for (int i = 0; i < 8; ++i) {
    rec.Attributes[i] = (raw[kAttributes1Offset] >> i & 1) != 0;
    rec.Attributes[8 + i] = (raw[kAttributes2Offset] >> i & 1) != 0;
  }
  rec.Protocol = static_cast<char>(raw[kProtocolOffset]);
  switch (raw[kSexOffset]) {
    case 1: rec.Sex = 'M'; break;
    case 2: rec.Sex = 'F'; break;
    default: rec.Sex = 'U'; break;
  }
  rec.CombinedScanOnly = raw[kCombinedScanOnlyOffset] == 1;
}

// Held copy over the written part of a raw record.
void UserRecordEncode(const UserRecord& rec, uint8_t* raw) {
  for (const StringField& f : kStrings) CountedEncode(raw + f.offset, f.width, rec.*f.member);
  for (const Int32Field& f : kInt32s) WriteLe32(raw + f.offset, static_cast<uint32_t>(rec.*f.member));
  for (const Word16Field& f : kWords) WriteLe16(raw + f.offset, rec.*f.member);
  for (const ByteField& f : kBytes) raw[f.offset] = rec.*f.member;
  for (const FlagField& f : kFlags) {
    uint8_t bits = 0;
    for (int i = 0; i < 8; ++i) {
      if ((rec.*f.member)[i] == 'X') bits = static_cast<uint8_t>(bits | 1 << i);
    }
    raw[f.offset] = bits;
  }
  WriteLe32(raw + kPasswordCrcOffset, rec.PasswordCrc);
  uint8_t a1 = 0, a2 = 0;
  for (int i = 0; i < 8; ++i) {
    if (rec.Attributes[i]) a1 = static_cast<uint8_t>(a1 | 1 << i);
    if (rec.Attributes[8 + i]) a2 = static_cast<uint8_t>(a2 | 1 << i);
  }
  raw[kAttributes1Offset] = a1;
  raw[kAttributes2Offset] = a2;
  raw[kProtocolOffset] = static_cast<uint8_t>(rec.Protocol);
  raw[kSexOffset] = SexByte(rec.Sex);
  raw[kCombinedScanOnlyOffset] = CombinedScanOnlyByte(rec.CombinedScanOnly);
}

namespace {
// A bit of a raw byte set or cleared, the other seven as they stand.
void PutBit(uint8_t& byte, int bit, bool on) {
  byte = static_cast<uint8_t>(on ? byte | 1 << bit : byte & ~(1 << bit));
}
}  // namespace

// Every written member in which the edit differs from the loaded record is
// encoded into its own bytes of raw, each toggle and flag as its own bit; every
// other byte keeps what raw holds, in whatever form it was stored. So two nodes
// editing different parts of a record never undo each other, and a field
// nobody changed keeps its padding, its length byte and its odd values.
void UserRecordLayChanges(const UserRecord& loaded, const UserRecord& edited, uint8_t* raw) {
  for (const StringField& f : kStrings) {
    if (edited.*f.member != loaded.*f.member) CountedEncode(raw + f.offset, f.width, edited.*f.member);
  }
  for (const Int32Field& f : kInt32s) {
    if (edited.*f.member != loaded.*f.member) WriteLe32(raw + f.offset, static_cast<uint32_t>(edited.*f.member));
  }
  for (const Word16Field& f : kWords) {
    if (edited.*f.member != loaded.*f.member) WriteLe16(raw + f.offset, edited.*f.member);
  }
  for (const ByteField& f : kBytes) {
    if (edited.*f.member != loaded.*f.member) raw[f.offset] = edited.*f.member;
  }
  for (const FlagField& f : kFlags) {
    for (int i = 0; i < 8; ++i) {
      const char now = (edited.*f.member)[i];
      if (now != (loaded.*f.member)[i]) PutBit(raw[f.offset], i, now == 'X');
    }
  }
  for (int i = 0; i < 8; ++i) {
    if (edited.Attributes[i] != loaded.Attributes[i]) PutBit(raw[kAttributes1Offset], i, edited.Attributes[i]);
    if (edited.Attributes[8 + i] != loaded.Attributes[8 + i]) {
      PutBit(raw[kAttributes2Offset], i, edited.Attributes[8 + i]);
    }
  }
  if (edited.PasswordCrc != loaded.PasswordCrc) WriteLe32(raw + kPasswordCrcOffset, edited.PasswordCrc);
  if (edited.Protocol != loaded.Protocol) raw[kProtocolOffset] = static_cast<uint8_t>(edited.Protocol);
  if (edited.Sex != loaded.Sex) raw[kSexOffset] = SexByte(edited.Sex);
  if (edited.CombinedScanOnly != loaded.CombinedScanOnly) {
    raw[kCombinedScanOnlyOffset] = CombinedScanOnlyByte(edited.CombinedScanOnly);
  }
}

}  // namespace tamlex::formats
