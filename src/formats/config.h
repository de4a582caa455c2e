// The program configuration "Tamlex.CFG": one 1111-byte record written by the
// setup program, its named fields, and the conversions between the two. The
// application loads it once; the door start-up and the setup tool read the
// same decoded record.
#pragma once
#include <cstdint>
#include <string>

namespace tamlex::formats {

constexpr int kConfigSize = 1111;
constexpr int kConfigTextWidth = 50;  // LogFile, UserFileDir, SysopName
constexpr int kConfigNameWidth = 40;  // each entry of the two name lists
constexpr int kConfigNameCount = 10;

struct ProgramConfig {
  uint8_t raw[kConfigSize] = {};  // the record as read; reserved bytes carried
  std::string LogFile, UserFileDir, SysopName;
  bool ShowPasswordRemote = false, ShowPasswordLocal = false, UseFossilDriver = false,
       FossilPreset = false, LogEnabled = false, AccessBySecurity = false, KeepPlainPassword = false;
  std::string FullEditNames[kConfigNameCount], ConfirmEditNames[kConfigNameCount];
  uint16_t FullEditSecurity = 0, ConfirmEditSecurity = 0, ListSecurityCeiling = 0;
};

// The record's fields by kind, in record order, each with its name and offset.
struct ConfigTextField {
  const char* name;
  int offset;  // of the length byte; kConfigTextWidth characters follow
  std::string ProgramConfig::*member;
};
struct ConfigFlagField {
  const char* name;
  int offset;  // one byte: 0 is false, anything else true
  bool ProgramConfig::*member;
};
struct ConfigNameList {
  const char* name;  // of each entry, numbered from 1
  int offset;        // kConfigNameCount counted strings of kConfigNameWidth
  std::string (ProgramConfig::*member)[kConfigNameCount];
};
struct ConfigWordField {
  const char* name;
  int offset;  // 16 bits, little-endian
  uint16_t ProgramConfig::*member;
};

inline constexpr ConfigTextField kConfigTexts[] = {
    {"LogFile", 51, &ProgramConfig::LogFile},
    {"UserFileDir", 102, &ProgramConfig::UserFileDir},
    {"SysopName", 204, &ProgramConfig::SysopName},
};
inline constexpr ConfigFlagField kConfigFlags[] = {
    {"ShowPasswordRemote", 276, &ProgramConfig::ShowPasswordRemote},
    {"ShowPasswordLocal", 277, &ProgramConfig::ShowPasswordLocal},
    {"UseFossilDriver", 278, &ProgramConfig::UseFossilDriver},
    {"FossilPreset", 279, &ProgramConfig::FossilPreset},
    {"LogEnabled", 280, &ProgramConfig::LogEnabled},
    {"AccessBySecurity", 281, &ProgramConfig::AccessBySecurity},
    {"KeepPlainPassword", 282, &ProgramConfig::KeepPlainPassword},
};
inline constexpr ConfigNameList kConfigNameLists[] = {
    {"FullEditName", 283, &ProgramConfig::FullEditNames},
    {"ConfirmEditName", 693, &ProgramConfig::ConfirmEditNames},
};
inline constexpr ConfigWordField kConfigWords[] = {
    {"FullEditSecurity", 1103, &ProgramConfig::FullEditSecurity},
    {"ConfirmEditSecurity", 1105, &ProgramConfig::ConfirmEditSecurity},
    {"ListSecurityCeiling", 1107, &ProgramConfig::ListSecurityCeiling},
};

// Splits a raw record into its named fields; the raw bytes are kept as read.
// A counted string takes at most its field's width whatever its length byte says.
void ConfigDecode(const uint8_t* raw, ProgramConfig& cfg);
// Lays the named fields over cfg.raw (reserved bytes carried) into raw; texts
// longer than their field are cut, flags are written as 0 or 1.
void ConfigEncode(const ProgramConfig& cfg, uint8_t* raw);

}  // namespace tamlex::formats
