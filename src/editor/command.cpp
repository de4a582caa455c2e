// The editor's command loop: opening a record, the keys of the form, editing
// the current field with its editor, the exit dialog and the help screen.
#include <string>

#include "door/console/console.h"
#include "door/console/display.h"
#include "door/dropfile/session.h"
#include "editor/editor.h"
#include "fields/fields.h"
#include "fields/postcode.h"
#include "editor/editor_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::dropfile;
using namespace tamlex::console;
using namespace tamlex::userfile;
using namespace tamlex::fields;

namespace tamlex::editor {

namespace {
constexpr uint8_t kColourEdit = 15, kColourField = 11;
// How many characters of a long number the line editor takes over.
constexpr size_t kLongEditDigits = 7;

// The next text of the sex field: Male, Female, UnKown in turn.
std::string NextSex(const std::string& text) {
  if (!text.empty() && text[0] == 'M') return "Female";
  if (!text.empty() && text[0] == 'F') return "UnKown";
  // Two fill characters make "Male" as wide as the other two words.
  return std::string("Male") + static_cast<char>(kFillChar) + static_cast<char>(kFillChar);
}

// Runs the current field's editor and hands the result to the change acceptance.
void EditField(int f) {
  FieldEntry& e = EditorMutable().fields[f];
  const std::string old = e.text;
  ConsoleSetColours(kColourEdit, 0);
  ConsoleWriteFileTextAt(e.column, e.row, e.text);
  const FieldInfo& info = kFieldInfo[f];
  EditResult r;
  r.changed = EditorMutable().changed;
  EditorMutable().fieldOpen = true;
  switch (info.kind) {
    case FieldKind::kText:
      r = EditText(e.width, e.minLength, kColourEdit, kColourField, e.text, e.column, e.row,
                   kFillChar, EditorMutable().changed);
      break;
    case FieldKind::kWord: {
      const uint16_t most = info.most == WordMost::kCallerLevel ? Session().securityLevel : 65535;
      r = EditWord(e.text, e.column, e.row, kColourEdit, kColourField, kFillChar, EditorMutable().changed,
                   most);
      break;
    }
    case FieldKind::kLong:
      r = EditLong(e.text, e.column, e.row, kColourEdit, kColourField, kFillChar, EditorMutable().changed);
      // The editor holds only the first digits of a longer value; handing back
      // just those untouched would cut a value nobody edited.
      if (e.text.size() > kLongEditDigits && r.text == e.text.substr(0, kLongEditDigits)) {
        r.text = e.text;
      }
      break;
    case FieldKind::kByte:
      r = EditByte(e.text, e.column, e.row, kColourEdit, kColourField, kFillChar, EditorMutable().changed);
      break;
    case FieldKind::kPhone:
      r = EditPhone(e.text, e.column, e.row, kColourEdit, kColourField, kFillChar, EditorMutable().changed);
      break;
    case FieldKind::kDate:
      r = EditDate(e.text, e.column, e.row, kColourEdit, kColourField, kFillChar, EditorMutable().changed);
      break;
    case FieldKind::kChoice:
      r = EditChoice(e.column, e.row, info.letters, kKeyEnter, kFillChar,
                     e.text.empty() ? kChoiceDefault : e.text[0], EditorMutable().changed);
      break;
    case FieldKind::kSex:
      r.text = NextSex(e.text);
      r.changed = true;
      break;
    case FieldKind::kPassword:
    case FieldKind::kToggles:
      EditorMutable().fieldOpen = false;
      return;
  }
  EditorMutable().fieldOpen = false;
  if (r.text.size() > kFieldTextMax) r.text.resize(kFieldTextMax);
  EditorMutable().changed = EditorMutable().changed || r.changed;
  AcceptChange(f, old, r.text);
}

// The Escape dialog: leave (saving or not when something changed) or go on.
void ExitDialog() {
  ConsoleSetColours(13, 0);
  ConsoleWriteAt(30, 10, "\xda" + std::string(17, '\xc4') + "\xbf");
  for (int row = 11; row <= 13; ++row) ConsoleWriteAt(30, row, "\xb3" + std::string(17, ' ') + "\xb3");
  ConsoleWriteAt(30, 14, "\xc0" + std::string(17, '\xc4') + "\xd9");
  ConsoleSetColours(14, 0);
  uint8_t key;
  if (EditorMutable().changed) {
    ConsoleWriteAt(32, 11, "Exiting  Editor");
    ConsoleWriteAt(32, 12, " Save Changes?");
    ConsoleWriteAt(32, 13, "     (Y/N)");
    key = ReadKeyOf("\x1bNY");
    if (key == 'Y') {
      SaveRecord();
      EditorMutable().done = true;
    } else if (key == 'N') {
      if (EditorSettingsMutable().logNotSaved) EditorSettingsMutable().logNotSaved();
      EditorMutable().done = true;
    }
  } else {
    ConsoleWriteAt(32, 11, "  Exit Editor");
    ConsoleWriteAt(32, 13, "     (Y/N)");
    key = ReadKeyOf("\x1bNY");
    if (key == 'Y') EditorMutable().done = true;
  }
  if (!EditorMutable().done) RedrawForm(true);
}

// The key help, local and caller names side by side, until any key.
void HelpScreen() {
  struct HelpRow {
    int row;
    const char* local;
    const char* remote;
  };
  static constexpr HelpRow kRows[] = {{14, " UP", "  8"},  {15, "DOWN", "  2"}, {16, "LEFT", "  4"},
                                      {17, "RIGHT", "  6"}, {19, " F5", "  P"}, {20, " F1", "  H"},
                                      {21, " ESC", " ESC"}};
  DisplayFile(4, EditorSettingsMutable().screenFile);
  ConsoleSetColours(13, 0);
  for (const HelpRow& h : kRows) {
    ConsoleWriteAtLocal(27, h.row, h.local);
    ConsoleWriteAtRemote(27, h.row, h.remote);
  }
  ConsoleSetColours(14, 0);
  ConsoleWriteAt(30, 23, "Press ANY key to return");
  ConsoleReadKey();
  EditorRedrawAfterDialog();
}
}  // namespace

// Opens a record by name (search) or the one already loaded, and edits it.
void OpenEditor(const std::string& name, bool search, uint32_t recordNumber) {
  const std::string wanted = name.substr(0, 41);
  if (wanted.empty()) return;
  DisplayFile(1, EditorSettingsMutable().screenFile);
  bool found = true;
  if (search) {
    found = FindUser(wanted, EditorMutable().record, EditorMutable().recordNumber);
  } else {
    EditorMutable().recordNumber = recordNumber;
  }
  DrawKeyHints();
  ConsoleWriteAt(2, 2, " ");
  ConsoleSetColours(kColourField, 0);
  if (!found) {
    ConsoleWriteAt(16, 3, "User NOT Found");
    ConsoleReadKey();
    return;
  }
  if (EditorSettingsMutable().logRecordOpened) EditorSettingsMutable().logRecordOpened(EditorMutable().record.Name);
  FillTable(EditorMutable().record);
  DrawFields(true);
  EditorMutable().currentField = kFieldName;
  EditorMutable().changed = false;
  EditorMutable().done = false;
  EditorMutable().passwordChanged = false;
  EditorMutable().choiceOpen = true;
  if (EditorSettingsMutable().viewOnly) {
    ConsoleSetColours(10, 0);
    ConsoleWriteAt(2, 1, "View Access Only");
  }
  while (!EditorMutable().done) EditorCommandPass();
}

// Shows the current field's help, takes one key and carries out what it asks.
void EditorCommandPass() {
  int& f = EditorMutable().currentField;
  ShowHelpLine(f, kColourField);
  int column = 0, row = 0;
  FieldCursor(f, column, row);
  ConsoleGotoXY(column, row);

  uint8_t source = kKeyFromLocal;
  const uint8_t key = ConsoleReadKeyFrom(source);
  const bool remote = source == kKeyFromRemote;
  if (remote && EditorMutable().choiceOpen) OfferToChooser(key);

  // A key may match several tests; each one that matches moves the field.
  if (KeyIsMove(key, source, kMoveDown)) f = MoveField(f, kMoveDown);
  if (KeyIsMove(key, source, kMoveUp)) f = MoveField(f, kMoveUp);
  if (KeyIsMove(key, source, kMoveLeft)) f = MoveField(f, kMoveLeft);
  if (KeyIsMove(key, source, kMoveRight)) {
    f = MoveField(f, kMoveRight);
    return;
  }

  // A caller's key sequence arrives as the local keyboard's code for the same
  // key and acts as that key; the caller's typed bytes are read by their letters.
  const bool keyboardCode = !remote || Console().lastKeyWasSequence;
  const bool postcode = keyboardCode ? key == kKeyF5 : (key == 'P' || key == 'p');
  const bool help = keyboardCode ? key == kKeyF1 : (key == 'H' || key == 'h');
  const bool view = EditorSettingsMutable().viewOnly;
  const FieldKind kind = kFieldInfo[f].kind;
  if (postcode) {
    PostcodeLookup();
  } else if (help) {
    HelpScreen();
  } else if (key == kKeyEnter && kind == FieldKind::kPassword && !view) {
    PasswordChange(EditorMutable().changed);
    f = kFieldSecurity;
  } else if (key == kKeyEnter && kind == FieldKind::kToggles) {
    ToggleScreen(EditorMutable().changed);
    ConsoleSetColours(kColourField, 0);
  } else if (key == kKeyEscape) {
    ExitDialog();
  } else if (key == kKeyEnter && !view) {
    EditField(f);
  }
}

}  // namespace tamlex::editor
