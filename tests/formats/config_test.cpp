// The Tamlex.CFG record: a decode and encode that carry the reserved bytes, and
// each flag and word at its offset (the counted strings: tests/base).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/config.h"

using namespace tamlex::formats;

namespace {

TEST(ConfigRecord, RoundTripKeepsReservedBytes) {
  uint8_t raw[kConfigSize];
  for (int i = 0; i < kConfigSize; ++i) raw[i] = static_cast<uint8_t>(i * 7 + 3);
  // Valid counted strings where the named fields are.
  auto put = [&](int off, const std::string& s, int width) {
    raw[off] = static_cast<uint8_t>(s.size());
    for (int i = 0; i < width; ++i) raw[off + 1 + i] = i < static_cast<int>(s.size()) ? s[i] : 0;
  };
  put(51, "C:\\LOGS\\TAMLEX.LOG", 50);
  put(102, "C:\\RA\\", 50);
  put(204, "Alex Morgan", 50);
  for (int i = 0; i < 10; ++i) {
    put(283 + i * 41, i == 2 ? "Jane Doe" : "", 40);
    put(693 + i * 41, "", 40);
  }
  raw[276] = 0;
  raw[277] = 5;
  raw[1103] = 0x34;
  raw[1104] = 0x12;
  ProgramConfig cfg;
  ConfigDecode(raw, cfg);
  EXPECT_EQ(cfg.LogFile, "C:\\LOGS\\TAMLEX.LOG");
  EXPECT_EQ(cfg.UserFileDir, "C:\\RA\\");
  EXPECT_EQ(cfg.SysopName, "Alex Morgan");
  EXPECT_EQ(cfg.FullEditNames[2], "Jane Doe");
  EXPECT_FALSE(cfg.ShowPasswordRemote);
  EXPECT_TRUE(cfg.ShowPasswordLocal);
  EXPECT_EQ(cfg.FullEditSecurity, 0x1234);
  uint8_t back[kConfigSize];
  ConfigEncode(cfg, back);
  // Flags are written back as 0 or 1; everything else byte for byte.
  raw[277] = 1;
  for (int off : {278, 279, 280, 281, 282}) raw[off] = raw[off] ? 1 : 0;
  EXPECT_EQ(0, std::memcmp(raw, back, kConfigSize));
}

// A flag byte is true for any value but 0; words are little-endian.
TEST(ConfigRecord, EachFlagAndWordAtItsOffset) {
  struct {
    int offset;
    bool ProgramConfig::*member;
  } const kFlags[] = {
      {276, &ProgramConfig::ShowPasswordRemote}, {277, &ProgramConfig::ShowPasswordLocal},
      {278, &ProgramConfig::UseFossilDriver},    {279, &ProgramConfig::FossilPreset},
      {280, &ProgramConfig::LogEnabled},         {281, &ProgramConfig::AccessBySecurity},
      {282, &ProgramConfig::KeepPlainPassword},
  };
  struct {
    int offset;
    uint16_t ProgramConfig::*member;
  } const kWords[] = {
      {1103, &ProgramConfig::FullEditSecurity},
      {1105, &ProgramConfig::ConfirmEditSecurity},
      {1107, &ProgramConfig::ListSecurityCeiling},
  };
  for (const uint8_t value : {1, 2, 0xFF}) {
    for (const auto& f : kFlags) {
      uint8_t raw[kConfigSize] = {};
      raw[f.offset] = value;
      ProgramConfig cfg;
      ConfigDecode(raw, cfg);
      for (const auto& other : kFlags) {
        EXPECT_EQ(cfg.*other.member, other.offset == f.offset) << f.offset << " = " << int(value);
      }
    }
  }
  for (const auto& w : kWords) {
    uint8_t raw[kConfigSize] = {};
    raw[w.offset] = 0xCD;
    raw[w.offset + 1] = 0xAB;
    ProgramConfig cfg;
    ConfigDecode(raw, cfg);
    for (const auto& other : kWords) EXPECT_EQ(cfg.*other.member, other.offset == w.offset ? 0xABCD : 0) << w.offset;
  }
}

}  // namespace
