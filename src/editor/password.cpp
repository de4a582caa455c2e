// The password field: giving a user a new password. The hash goes into the
// record; the plain text is kept only when the settings ask for it, and each
// side sees the typed characters only when its show setting allows.
#include <algorithm>
#include <string>

#include "door/console/console.h"
#include "editor/editor.h"
#include "editor/editor_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::console;
using namespace tamlex::userfile;

namespace tamlex::editor {

namespace {
constexpr int kPasswordMax = 15;

// Writes password text at a place, masked on a side whose show setting is off.
void WriteMasked(int column, int row, const std::string& text) {
  ConsoleWriteFileTextAtRemote(column, row,
                               EditorSettingsMutable().showPasswordRemote ? text : std::string(text.size(), '*'));
  ConsoleWriteFileTextAtLocal(column, row,
                              EditorSettingsMutable().showPasswordLocal ? text : std::string(text.size(), '*'));
}

// Puts rows 7 to 9 of the form back as they were before the dialog.
void RestoreRows() {
  for (int row = 7; row <= 9; ++row) ConsoleWriteAt(3, row, std::string(30, ' '));
  ConsoleSetColours(10, 0);
  ConsoleWriteAt(3, 7, "Location ");
  ConsoleWriteAt(3, 8, "Password ");
  ConsoleWriteAt(3, 9, "Security ");
  ConsoleSetColours(14, 0);
  for (int row = 7; row <= 9; ++row) ConsoleWriteAt(12, row, ": ");
  ConsoleSetColours(11, 0);
  const char fill = static_cast<char>(kFillChar);
  ConsoleWriteAt(14, 7, std::string(24, fill));
  ConsoleWriteAt(14, 8, std::string(11, fill));
  ConsoleWriteAt(14, 9, std::string(5, fill));
  ConsoleWriteFileTextAt(14, 7, EditorMutable().fields[kFieldLocation].text);
  DrawPasswordField(14, 8);
  ConsoleWriteAt(14, 9, EditorMutable().fields[kFieldSecurity].text);
}
}  // namespace

// A host minimum above the longest password would make every password fail.
int EffectiveMinPasswordLength() {
  return std::min<int>(EditorSettingsMutable().minPasswordLength, kPasswordMax);
}

// Reads a password: typed characters echoed per side, Enter or a local arrow
// ends it once it is long enough, Escape gives up.
std::string PasswordInput(const std::string& start, int column, int row, int maxLength,
                          int minLength, uint8_t fillChar, bool& changed, uint8_t& exitKey) {
  std::string text = start.substr(0, static_cast<size_t>(std::max(maxLength, 0)));
  WriteMasked(column, row, text);
  for (;;) {
    const uint8_t key = ConsoleReadKey();
    if (key == kKeyBackspace) {
      if (!text.empty()) {
        text.pop_back();
        ConsoleWrite(std::string{'\b', static_cast<char>(fillChar), '\b'});
      }
    } else if (key >= 32) {
      if (static_cast<int>(text.size()) < maxLength) {
        const int at = column + static_cast<int>(text.size());
        text += static_cast<char>(key);
        WriteMasked(at, row, std::string(1, static_cast<char>(key)));
      }
    } else if (key == kKeyEnter || (key >= kKeyLeft && key <= kKeyUp)) {
      if (static_cast<int>(text.size()) >= minLength) {
        exitKey = key;
        break;
      }
    } else if (key == kKeyEscape) {
      exitKey = key;
      break;
    }
  }
  if (exitKey != kKeyEscape) changed = true;
  return text;
}

// The small dialog over rows 7 to 9 that asks for and takes a new password.
void PasswordChange(bool& changed) {
  DrawBox(3, 7, 32, 9, 13, true);
  ConsoleSetColours(14, 0);
  ConsoleWriteAt(4, 8, "Enter New Password y/N : ");
  const uint8_t key = ReadKeyOf("\r\x1bNY");
  if (key == 'Y') {
    ConsoleSetColours(10, 0);
    ConsoleWriteAt(4, 8, "Password ");
    ConsoleSetColours(14, 0);
    ConsoleWrite(": ");
    ConsoleSetColours(11, 0);
    ConsoleWrite(std::string(15, static_cast<char>(kFillChar)));
    UserRecord& r = EditorMutable().record;
    const std::string start = EditorSettingsMutable().keepPlainPassword ? r.Password : "";
    uint8_t exitKey = 0;
    bool typed = false;
    const std::string fresh = PasswordInput(start, 15, 8, kPasswordMax, EffectiveMinPasswordLength(),
                                            kFillChar, typed, exitKey);
    if (exitKey != kKeyEscape) {
      r.PasswordCrc = PasswordHash(fresh);
      changed = true;
      EditorMutable().passwordChanged = true;
      if (EditorSettingsMutable().showPasswordRemote || EditorSettingsMutable().showPasswordLocal) {
        EditorMutable().fields[kFieldPassword].text = fresh;
      }
      r.Password = EditorSettingsMutable().keepPlainPassword ? fresh : "";
    }
  }
  RestoreRows();
}

}  // namespace tamlex::editor
