// The caller's keys (ESC [ sequences included) through the editor over a random
// USERS.BBS: the command loop, the field editors, the toggle screen, the
// password dialog, the exit dialog and the user list, with the caller on the
// FOSSIL line. Input: a settings byte (view only, confirm each change, keep the
// plain password, the two show settings, and the way in: the editor by the
// first or last record's name, the full list or a keyword list), a byte giving
// the number of records (1 to 4), that many 1016-byte records (a short last one
// stands for a damaged file), and the keys. Invariants: no run-time stop; every
// field within what its editor can leave; the current field in the table; the
// file keeps its size; in view-only mode the file is never written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/console/console.h"
#include "editor/editor.h"
#include "editor/editor_testing.h"
#include "fields/postcode.h"
#include "fuzz_caller.h"
#include "fuzz_scratch.h"
#include "support/test_support.h"
#include "userfile/userfile.h"

using namespace tamlex::platform::line;
using namespace tamlex::console;
using namespace tamlex::userfile;
using namespace tamlex::fields;
using namespace tamlex::editor;

namespace {

constexpr int kMaxRounds = 8;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The most characters each field's editor or the load can leave in it: texts
// are shown as stored (the address lines and the comment hold more than the
// form's editors take), and a 32-bit number from the file may be wider than
// its editor lets one type.
size_t FieldLimit(int field) {
  switch (kFieldInfo[field].kind) {
    case FieldKind::kText:
      return kFieldInfo[field].width > kFieldInfo[field].heldWidth ? kFieldInfo[field].width
                                                                    : kFieldInfo[field].heldWidth;
    case FieldKind::kPassword: return 15;
    case FieldKind::kWord: return 6;
    case FieldKind::kLong: return 11;
    case FieldKind::kByte: return 3;
    case FieldKind::kPhone: return 15;
    case FieldKind::kDate: return 8;
    case FieldKind::kChoice: return 1;
    case FieldKind::kSex: return 6;
    case FieldKind::kToggles: return 49;
  }
  return 0;
}

// The name of a record as the file holds it (empty when the record is cut short).
std::string NameOf(const std::string& file, size_t index) {
  if ((index + 1) * kUserRecordSize > file.size()) return "";
  UserRecord r;
  UserRecordDecode(reinterpret_cast<const uint8_t*>(file.data()) + index * kUserRecordSize, r);
  return r.Name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t settings = data[0];
  const size_t records = 1 + data[1] % 4;
  size_t fileSize = records * kUserRecordSize;
  if (fileSize > size - 2) fileSize = size - 2;
  const std::string file(reinterpret_cast<const char*>(data + 2), fileSize);
  const std::string keys(reinterpret_cast<const char*>(data + 2 + fileSize), size - 2 - fileSize);
  const std::string usersPath =
      fuzzscratch::Write("USERS.BBS", reinterpret_cast<const uint8_t*>(file.data()), file.size());
  static const std::string screenPath = [] {
    const std::string sections(5, '\xfd');
    return fuzzscratch::Write("Screen.dat", reinterpret_cast<const uint8_t*>(sections.data()), sections.size());
  }();

  ResetAll();
  EditorSettings s;
  s.viewOnly = (settings & 1) != 0;
  s.confirmEachChange = (settings & 2) != 0;
  s.keepPlainPassword = (settings & 4) != 0;
  s.showPasswordRemote = (settings & 8) != 0;
  s.showPasswordLocal = (settings & 16) != 0;
  s.minPasswordLength = 4;
  s.listSecurityCeiling = 65535;
  s.screenFile = screenPath;
  EditorSetSettings(s);
  UserFileBind(usersPath);
  UserFileSetProgress({ConsoleSetColours, ConsoleWriteAt, ConsoleGotoXY});
  PostcodeBind(fuzzscratch::Path("PostCode.DAT"), EditorRedrawAfterDialog);
  Channel* line = fuzzcaller::Open();
  ChannelMemoryPush(line, keys);

  const int way = (settings >> 5) & 3;
  const std::string firstName = NameOf(file, 0);
  const std::string lastName = NameOf(file, file.size() / kUserRecordSize - (file.size() >= kUserRecordSize ? 1 : 0));
  bool exhausted = false;
  for (int round = 0; round < kMaxRounds && !exhausted; ++round) {
    const int halt = RunUntilHalt([&] {
      try {
        switch ((way + round) % 4) {
          case 0: OpenEditor(firstName.empty() ? "NOBODY" : firstName, true, 0); break;
          case 1: BrowseUsers(ListMode::kFull, ""); break;
          case 2: BrowseUsers(ListMode::kKeyword, firstName.substr(0, 2)); break;
          default: OpenEditor(lastName.empty() ? "NOBODY" : lastName, true, 0); break;
        }
      } catch (const KeysExhausted&) {
        exhausted = true;
      }
    });
    if (halt != -1) std::fprintf(stderr, "the editor stopped with code %d\n", halt);
    Check(halt == -1);
    for (int f = 1; f <= kFieldCount; ++f) {
      const std::string& text = Editor().fields[f].text;
      if (text.size() > FieldLimit(f)) std::fprintf(stderr, "field %d holds %zu characters: %s\n", f, text.size(), text.c_str());
      Check(text.size() <= FieldLimit(f));
    }
    Check(Editor().currentField >= 1 && Editor().currentField <= kFieldCount);
    ChannelMemoryTake(line);
  }
  const std::string after = fuzzscratch::Read("USERS.BBS");
  Check(after.size() == file.size());
  if (s.viewOnly) Check(after == file);
  fuzzcaller::Close(line);
  return 0;
}
