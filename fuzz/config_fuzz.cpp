// Random Tamlex.CFG records through the configuration decoder and the access
// decision: every text stays within its field, a decode-encode-decode round
// leaves the fields as they were, and reserved bytes are carried unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "door/dropfile/session.h"
#include "app/app_testing.h"
#include "door/dropfile/session_testing.h"

using namespace tamlex::formats;
using namespace tamlex::dropfile;
using namespace tamlex::app;

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

bool SameFields(const ProgramConfig& a, const ProgramConfig& b) {
  if (a.LogFile != b.LogFile || a.UserFileDir != b.UserFileDir || a.SysopName != b.SysopName) return false;
  for (int i = 0; i < 10; ++i)
    if (a.FullEditNames[i] != b.FullEditNames[i] || a.ConfirmEditNames[i] != b.ConfirmEditNames[i]) return false;
  return a.ShowPasswordRemote == b.ShowPasswordRemote && a.ShowPasswordLocal == b.ShowPasswordLocal &&
         a.UseFossilDriver == b.UseFossilDriver && a.FossilPreset == b.FossilPreset &&
         a.LogEnabled == b.LogEnabled && a.AccessBySecurity == b.AccessBySecurity &&
         a.KeepPlainPassword == b.KeepPlainPassword && a.FullEditSecurity == b.FullEditSecurity &&
         a.ConfirmEditSecurity == b.ConfirmEditSecurity && a.ListSecurityCeiling == b.ListSecurityCeiling;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t raw[kConfigSize] = {};
  std::memcpy(raw, data, size < sizeof raw ? size : sizeof raw);
  ProgramConfig cfg;
  ConfigDecode(raw, cfg);
  Require(cfg.LogFile.size() <= 50 && cfg.UserFileDir.size() <= 50 && cfg.SysopName.size() <= 50);
  for (int i = 0; i < 10; ++i) Require(cfg.FullEditNames[i].size() <= 40 && cfg.ConfirmEditNames[i].size() <= 40);

  uint8_t back[kConfigSize];
  ConfigEncode(cfg, back);
  ProgramConfig again;
  ConfigDecode(back, again);
  Require(SameFields(cfg, again));
  const int reserved[][2] = {{0, 51}, {153, 204}, {255, 276}, {1109, kConfigSize}};
  for (const auto& r : reserved) Require(std::memcmp(raw + r[0], back + r[0], r[1] - r[0]) == 0);

  // The access decision over the decoded lists, for a caller taken from the input.
  AppReset();
  AppMutable().config = cfg;
  SessionReset();
  SessionState().callerFirstName = cfg.SysopName.substr(0, 31);
  SessionState().securityLevel = cfg.ListSecurityCeiling;
  DecideAccessMode();
  // Nobody is left view-only with the confirmation switched off.
  Require(!AppMutable().ViewOnly || AppMutable().ConfirmEachChange);
  return 0;
}
