// Fuzzes the USERS.BBS record codec: any 1016 bytes decode into a held copy
// whose strings fit their fields, and encoding it back leaves every byte the
// program does not own as it was and writes a record that decodes the same.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "userfile/userfile.h"

using namespace tamlex::platform::dos;
using namespace tamlex::userfile;

namespace {

struct Span {
  int first, last;
};

// Bytes a save must never change.
constexpr Span kUntouched[] = {{62, 112}, {487, 886}, {914, 914}, {964, 965}, {969, 1015}};

// Stops the fuzzer on a broken invariant.
void Require(bool ok) {
  if (!ok) __builtin_trap();
}

// Every held string within its file field's width.
void CheckWidths(const UserRecord& u) {
  const struct {
    const std::string& s;
    size_t width;
  } fields[] = {
      {u.Name, 35},      {u.Location, 25},  {u.Address1, 50},  {u.Address2, 50},
      {u.Address3, 50},  {u.Handle, 35},    {u.Comment, 80},   {u.DataPhone, 15},
      {u.HomePhone, 15}, {u.CarriedText, 5}, {u.LastDateOnline, 8}, {u.FirstDate, 8},
      {u.BirthDate, 8},  {u.SubDate, 8},    {u.Forward, 35},   {u.Password, 15},
  };
  for (const auto& f : fields) Require(f.s.size() <= f.width);
  for (const char* flags : {u.FlagsA, u.FlagsB, u.FlagsC, u.FlagsD}) {
    for (int i = 0; i < 8; ++i) Require(flags[i] == 'X' || flags[i] == '-');
  }
  Require(u.Sex == 'M' || u.Sex == 'F' || u.Sex == 'U');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t raw[kUserRecordSize] = {};
  std::memcpy(raw, data, size < sizeof raw ? size : sizeof raw);
  UserRecord u;
  UserRecordDecode(raw, u);
  CheckWidths(u);

  uint8_t out[kUserRecordSize];
  std::memcpy(out, raw, sizeof out);
  UserRecordEncode(u, out);
  for (const Span& s : kUntouched) {
    for (int i = s.first; i <= s.last; ++i) Require(out[i] == raw[i]);
  }

  UserRecord again;
  UserRecordDecode(out, again);
  CheckWidths(again);
  uint8_t out2[kUserRecordSize];
  std::memcpy(out2, out, sizeof out2);
  UserRecordEncode(again, out2);
  Require(std::memcmp(out, out2, sizeof out) == 0);
  return 0;
}
