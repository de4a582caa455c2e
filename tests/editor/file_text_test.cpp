// A record whose texts hold terminal commands (a window title, a screen clear,
// a bell, and BS, CR, LF that would draw over the form) is shown on every screen
// that shows it (the form, a field's edit, the change box, the plain password,
// the user list) without one of them reaching the caller's terminal or acting
// on the sysop's screen.
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "platform/local/screen_testing.h"

namespace edtest {
namespace {

const std::string kHostile = "\x1b]0;x\x07\x1b[2J\b\b\r\n";

// The user with the commands in every text the form shows.
UserRecord HostileUser() {
  UserRecord r = SampleUser("A" + kHostile);
  for (std::string* t : {&r.Handle, &r.Location, &r.Address1, &r.Address2, &r.Address3, &r.Comment,
                         &r.Forward, &r.DataPhone, &r.HomePhone, &r.LastDateOnline, &r.FirstDate,
                         &r.BirthDate, &r.SubDate, &r.Password}) {
    *t = kHostile;
  }
  r.Protocol = '\x1b';
  return r;
}

// The first place where the caller was sent anything but text and the door's
// own cursor moves and colours (ESC [ digits ; digits f or m); npos when none.
size_t FirstForeignControl(const std::string& sent) {
  for (size_t i = 0; i < sent.size(); ++i) {
    const auto b = static_cast<uint8_t>(sent[i]);
    if (b == 0x1B) {
      size_t j = i + 1;
      if (j >= sent.size() || sent[j] != '[') return i;
      ++j;
      while (j < sent.size() && ((sent[j] >= '0' && sent[j] <= '9') || sent[j] == ';')) ++j;
      if (j >= sent.size() || (sent[j] != 'f' && sent[j] != 'm')) return i;
      i = j;
    } else if (b < 0x20 || b == 0x7F) {
      return i;
    }
  }
  return std::string::npos;
}

class FileTextTest : public EditorTest {};

TEST_F(FileTextTest, RecordTextsNeverSteerEitherTerminal) {
  UseCallerLine();
  EditorSettingsMutable().keepPlainPassword = true;
  EditorSettingsMutable().showPasswordRemote = true;
  EditorSettingsMutable().showPasswordLocal = true;
  EditorSettingsMutable().confirmEachChange = true;
  EditorSettingsMutable().listSecurityCeiling = 65535;
  const UserRecord user = HostileUser();
  WriteUsers({user});

  // The name edited (the change box shows both texts), then the location's
  // edit left at once and its box answered, then out without saving.
  CallerKeys("\rZ\ry" "22\r\r\r" "\x1b" "n");
  EXPECT_TRUE(Open(user.Name));
  FillTable(user);
  // Each text field shows its bytes in its own cells on the sysop's screen.
  DrawFields(true);
  for (int f : {kFieldHandle, kFieldLocation, kFieldAddress1, kFieldComment, kFieldLastDateOnline}) {
    const FieldEntry& e = EditorMutable().fields[f];
    SCOPED_TRACE(FieldLabel(f));
    for (size_t i = 0; i < e.text.size() && e.column + i <= 80; ++i) {
      EXPECT_EQ(ScreenMutable().cells[e.row - 1][e.column - 1 + i].ch, static_cast<uint8_t>(e.text[i])) << i;
    }
  }
  // The list of users shows the name.
  EXPECT_FALSE(RunKeys([] { BrowseUsers(ListMode::kFull, ""); }));
  EXPECT_NE(ScreenRowText(14).find(user.Name.substr(1, 6)), std::string::npos) << ScreenRowText(14);

  EXPECT_EQ(ScreenMutable().bells, 0);
  const size_t at = FirstForeignControl(gLine.sent);
  EXPECT_EQ(at, std::string::npos) << "at " << at << ": " << gLine.sent.substr(at == std::string::npos ? 0 : at, 20);
  EXPECT_NE(gLine.sent.find("A?]0;x??[2J????"), std::string::npos);
  // Only the edited name changed in the file.
  EXPECT_EQ(gLog, (std::vector<std::string>{"opened " + user.Name, "Name: \"" + user.Name + "\" -> \"" +
                                                                        user.Name + "Z\"", "not saved"}));
}

}  // namespace
}  // namespace edtest
