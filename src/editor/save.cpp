// Accepting an edited field (with the confirmation box when the access mode
// asks for one), the box and centred-line helpers, and the save that rebuilds
// the user record from the field texts.
#include <algorithm>
#include <cstdint>
#include <string>

#include "door/console/console.h"
#include "door/console/watch.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "platform/dos/dosfile.h"

using namespace tamlex::platform::dos;
using namespace tamlex::console;
using namespace tamlex::userfile;

namespace tamlex::editor {

namespace {
// Hands a change to the activity log under the field's label.
void LogChange(int field, const std::string& oldText, const std::string& newText) {
  if (EditorSettingsMutable().logFieldChange) EditorSettingsMutable().logFieldChange(FieldLabel(field), oldText, newText);
}
// The box that tells both sides the changes were not written, the log line
// that says why, a key to have been read, and the run-time error.
[[noreturn]] void SaveFailed(int err, const std::string& reason) {
  const std::string why = "Runtime error " + std::to_string(err) + (reason.empty() ? "" : " (" + reason + ")");
  constexpr int kLeft = 14, kRight = 66;
  DrawBox(kLeft, 10, kRight, 15, 12, false);
  DrawBox(kLeft, 10, kRight, 15, 12, true);
  ConsoleSetColours(14, 0);
  CentredLine(kLeft, kRight, 11, "SAVE FAILED - the changes are NOT saved");
  ConsoleSetColours(11, 0);
  CentredLine(kLeft, kRight, 12, why.substr(0, kRight - kLeft - 3));
  ConsoleSetColours(14, 0);
  CentredLine(kLeft, kRight, 14, "Press ANY key");
  if (EditorSettingsMutable().logSaveFailed) EditorSettingsMutable().logSaveFailed(why);
  WatchSetTimeOutExitCode(err);  // the caller's time running out here is still this error
  ConsoleReadKey();
  RunTimeError(err, UserFile().path);
}
}  // namespace

// Frame in colour, or spaces in the current colour over the rectangle.
void DrawBox(int left, int top, int right, int bottom, int colour, bool framed) {
  if (right < left || bottom < top) return;
  const size_t inner = static_cast<size_t>(right - left - 1 > 0 ? right - left - 1 : 0);
  if (!framed) {
    for (int row = top; row <= bottom; ++row) {
      ConsoleWriteAt(left, row, std::string(static_cast<size_t>(right - left + 1), ' '));
    }
    return;
  }
  ConsoleSetColours(colour, 0);
  ConsoleWriteAt(left, top, "\xda" + std::string(inner, '\xc4') + "\xbf");
  for (int row = top + 1; row < bottom; ++row) {
    ConsoleWriteAt(left, row, "\xb3");
    ConsoleWriteAt(right, row, "\xb3");
  }
  ConsoleWriteAt(left, bottom, "\xc0" + std::string(inner, '\xc4') + "\xd9");
}

// Writes text centred between two columns.
void CentredLine(int left, int right, int row, const std::string& text) {
  const int start = left + (right - left - static_cast<int>(text.size())) / 2;
  ConsoleGotoXY(start, row);
  for (char c : text) ConsoleWriteChar(static_cast<uint8_t>(c));
}

// The change box is wide enough for both texts, unless one is over 70 long;
// texts of 69 and 70 would put its edge at column 0, so it stops at column 1.
int ChangeBoxLeft(const std::string& oldText, const std::string& newText) {
  int left = 26;
  for (const std::string* t : {&newText, &oldText}) {
    if (t->size() <= 70) left = std::min(left, (80 - (static_cast<int>(t->size()) + 10)) / 2);
  }
  return std::max(left, 1);
}

// Takes a field's new text: logged and stored, after the operator's yes when
// every change is confirmed.
void AcceptChange(int field, const std::string& oldText, const std::string& newText) {
  FieldEntry& e = EditorMutable().fields[field];
  if (!EditorSettingsMutable().confirmEachChange) {
    ConsoleSetColours(11, 0);
    LogChange(field, oldText, newText);
    e.text = newText;
    ConsoleWriteFileTextAt(e.column, e.row, e.text);
    return;
  }
  const int left = ChangeBoxLeft(oldText, newText);
  const int right = 80 - left;
  DrawBox(left, 10, right, 16, 13, false);
  DrawBox(left, 10, right, 16, 13, true);
  ConsoleSetColours(14, 0);
  CentredLine(left, right, 11, std::string("Change ") + FieldLabel(field));
  ConsoleSetColours(10, 0);
  ConsoleWriteAt(left + 2, 13, "From");
  ConsoleSetColours(14, 0);
  ConsoleWriteAt(left + 7, 13, ": ");
  ConsoleSetColours(11, 0);
  ConsoleWriteFileText(oldText);
  ConsoleSetColours(10, 0);
  ConsoleWriteAt(left + 2, 14, "To");
  ConsoleSetColours(14, 0);
  ConsoleWriteAt(left + 7, 14, ": ");
  ConsoleSetColours(11, 0);
  ConsoleWriteFileText(newText);
  ConsoleSetColours(14, 0);
  CentredLine(left, right, 15, "Area You Sure y/N : ");
  const uint8_t key = ReadKeyOf("\r\x1bNY");
  if (key == 'Y') {
    LogChange(field, oldText, newText);
    e.text = newText;
  }
  RedrawForm(false, true);
}

// Rebuilds the record from the field texts and writes the changed fields to
// the user file; "saved" is logged only once the record is on disk. The toggle
// screen and the password dialog log nothing while they run, so their changes
// are logged here, before the outcome: each changed toggle and flag set, and a
// new password without its text. A save that fails is said on both screens and
// in the log before the run-time error stops the program.
void SaveRecord() {
  LogToggleChanges(BuildToggleText(EditorMutable().loaded), EditorMutable().fields[kFieldToggles].text);
  if (EditorMutable().passwordChanged && EditorSettingsMutable().logPasswordChanged)
    EditorSettingsMutable().logPasswordChanged();
  StoreTable(EditorMutable().record);
  const int err = SaveUser(EditorMutable().record, EditorMutable().recordNumber, &EditorMutable().loaded);
  if (err != kDosOk) SaveFailed(err, DosLastReason());
  if (EditorSettingsMutable().logSaved) EditorSettingsMutable().logSaved();
}

}  // namespace tamlex::editor
