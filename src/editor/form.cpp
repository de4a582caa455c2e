// The editor's form: the field table (positions, kinds, labels, help lines),
// filling it from a user record, and drawing the form on both sides.
#include <algorithm>
#include <string>

#include "door/console/console.h"
#include "door/console/display.h"
#include "editor/editor.h"
#include "editor/editor_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::console;
using namespace tamlex::userfile;

namespace tamlex::editor {

namespace {
EditorState gEditor;
}  // namespace

const EditorState& Editor() { return gEditor; }
EditorState& EditorMutable() { return gEditor; }

namespace {
EditorSettings gEditorSettings;
}  // namespace

const EditorSettings& CurrentEditorSettings() { return gEditorSettings; }
EditorSettings& EditorSettingsMutable() { return gEditorSettings; }
void EditorSetSettings(const EditorSettings& settings) { gEditorSettings = settings; }


using K = FieldKind;
const FieldInfo kFieldInfo[kFieldCount + 1] = {
    {nullptr, 0, 0, K::kText, 0, 0, ""},
    {"Name", 14, 5, K::kText, 35, 1, "User's Full Name"},
    {"Handle", 14, 6, K::kText, 35, 0, "User's Hanlde / Pseudonym"},
    {"Location", 14, 7, K::kText, 25, 1, "User's Location"},
    {nullptr, 14, 8, K::kPassword, 0, 0, "User's Password"},
    {"Security", 14, 9, K::kWord, 0, 0, "Security Level (1 To 65535 Or 0 To Lock User Out)"},
    {"Home #", 14, 10, K::kPhone, 0, 0, "User's Voice Telephone Number"},
    {"Data #", 14, 11, K::kPhone, 0, 0, "User's Data Telephone Number"},
    {nullptr, 14, 12, K::kToggles, 0, 0, "Press Enter to Edit User's Flags"},
    {"Credit", 14, 13, K::kLong, 0, 0, "User's Credit"},
    {"Pending", 14, 14, K::kLong, 0, 0, "Value Of UnSent Mail"},
    {"Group", 14, 15, K::kWord, 0, 0, "User's Group Number (0 to 65535)"},
    {"Sex", 14, 16, K::kSex, 0, 0, "Sex (Press ENTER to Toggle)"},
    {"Protocol", 14, 17, K::kChoice, 0, 0, "User's Protocol (Eg Z for Z-Modem or @ For System Default)"},
    {"Forward", 14, 18, K::kText, 35, 0, "Message Forwarding Recipient"},
    {"Address 1", 14, 19, K::kText, 48, 5, "User's Address Line 1"},
    {"Address 2", 14, 20, K::kText, 48, 0, "User's Address Line 2"},
    {"Address 3", 14, 21, K::kText, 48, 0, "User's Address Line 3"},
    {"Comment", 14, 22, K::kText, 64, 0, "General Comments"},
    {"Uploads", 44, 9, K::kLong, 0, 0, "Number Of Files Uploaded"},
    {"Downloads", 44, 10, K::kLong, 0, 0, "Number Of Files Downloaded"},
    {"Uploads K", 44, 11, K::kLong, 0, 0, "KiloBytes Of Files Uploaded"},
    {"Downloads K", 44, 12, K::kLong, 0, 0, "KiloBytes Of Files Downloaded"},
    {"Todays K", 44, 13, K::kLong, 0, 0, "KiloBytes Of Files Downloaded Today"},
    {"Messages Posted", 44, 14, K::kWord, 0, 0, "Number Of Messages Posted By The User"},
    {"Highest Message Read", 44, 15, K::kLong, 0, 0, "Highest Message Read"},
    {"Language", 44, 16, K::kByte, 0, 0, "Users Language (0 means default. Valid 0 To 255)"},
    {"Number Of Calls", 71, 5, K::kLong, 0, 0, "Number Of Times User Has Called"},
    {"Time Used Today", 71, 6, K::kWord, 0, 0, "Minutes Of Time User's Used Today"},
    {"Screen Length", 71, 7, K::kWord, 0, 0, "User's Screen Length"},
    {"Last PW Change", 71, 8, K::kByte, 0, 0, "Number Of Calls Since The User Last Changed His/Her Password"},
    {"Last DOB Check", 71, 9, K::kByte, 0, 0, "Number Of Calls Since The Last Security Date Of Birth Check"},
    {"Last Msg Area", 71, 10, K::kWord, 0, 0, "Last Message Area The User Was In"},
    {"Last File Area", 71, 11, K::kWord, 0, 0, "Last File Area The User Was In"},
    {"Last File Group", 71, 12, K::kWord, 0, 0, "Last File Group The User Was In"},
    {"Last Message Group", 71, 13, K::kWord, 0, 0, "Last Message Group The User Was In"},
    {"Last Date Online", 71, 14, K::kDate, 0, 0, "Date Of User's Last Call"},
    {"Sub Date", 71, 15, K::kDate, 0, 0, "Subscription Expiry Date"},
    {"BirthDate", 71, 16, K::kDate, 0, 0, "Users's Date Of Birth"},
    {"FirstDate", 71, 17, K::kDate, 0, 0, "Date Of User's First Call"},
};

namespace {
constexpr const char* kNotVisible = "Not Visible";
constexpr size_t kHelpLineWidth = 61;
constexpr size_t kShortCommentLength = 64;

// A field text, never longer than the table holds.
std::string Held(const std::string& s) { return s.substr(0, kFieldTextMax); }

// The text a field shows for its record value when a record is loaded.
std::string LoadedText(int field, const UserRecord& r) {
  switch (field) {
    case 1: return Held(r.Name);
    case 2: return Held(r.Handle);
    case 3: return Held(r.Location);
    case 4: return gEditorSettings.keepPlainPassword ? Held(r.Password) : kNotVisible;
    case 5: return std::to_string(r.Security);
    case 6: return Held(r.HomePhone);
    case 7: return Held(r.DataPhone);
    case 8: return BuildToggleText(r);
    case 9: return std::to_string(r.Credit);
    case 10: return std::to_string(r.Pending);
    case 11: return std::to_string(r.Group);
    case 12: return r.Sex == 'M' ? "Male" : r.Sex == 'F' ? "Female" : "UnKown";
    case 13: {
      if (r.Protocol == 0) return "@";
      char c = r.Protocol;
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      return std::string(1, c);
    }
    case 14: return Held(r.Forward);
    case 15: return Held(r.Address1);
    case 16: return Held(r.Address2);
    case 17: return Held(r.Address3);
    case 18: return Held(r.Comment);
    case 19: return std::to_string(r.Uploads);
    case 20: return std::to_string(r.Downloads);
    case 21: return std::to_string(r.UploadsK);
    case 22: return std::to_string(r.DownloadsK);
    case 23: return std::to_string(r.TodaysK);
    case 24: return std::to_string(r.MessagesPosted);
    case 25: return std::to_string(r.HighestMessageRead);
    case 26: return std::to_string(r.Language);
    case 27: return std::to_string(r.NumberOfCalls);
    case 28: return std::to_string(r.TimeUsedToday);
    case 29: return std::to_string(r.ScreenLength);
    case 30: return std::to_string(r.LastPwChange);
    case 31: return std::to_string(r.LastDobCheck);
    case 32: return std::to_string(r.LastMsgArea);
    case 33: return std::to_string(r.LastFileArea);
    case 34: return std::to_string(r.LastFileGroup);
    case 35: return std::to_string(r.LastMessageGroup);
    case 36: return Held(r.LastDateOnline);
    case 37: return Held(r.SubDate);
    case 38: return Held(r.BirthDate);
    case 39: return Held(r.FirstDate);
    default: return "";
  }
}
}  // namespace

// Forgets everything the editor holds, the cursor-letter set included.
void EditorReset() { gEditor = EditorState{}; }

// Sets every field's text, position and limits from the record.
void FillTable(const UserRecord& rec) {
  for (int f = 1; f <= kFieldCount; ++f) {
    FieldEntry& e = gEditor.fields[f];
    const FieldInfo& info = kFieldInfo[f];
    e.column = info.column;
    e.row = info.row;
    e.width = info.kind == FieldKind::kText ? info.width : 0;
    e.minLength = info.kind == FieldKind::kText ? info.minLength : 0;
    e.text = LoadedText(f, rec);
  }
}

// Writes field 4 per side: its text where the side may see a password.
void DrawPasswordField(int column, int row) {
  const std::string& text = gEditor.fields[4].text;
  ConsoleWriteAtRemote(column, row, gEditorSettings.showPasswordRemote ? text : kNotVisible);
  ConsoleWriteAtLocal(column, row, gEditorSettings.showPasswordLocal ? text : kNotVisible);
}

// Writes the 39 field texts at their places; shortComment cuts field 18 to 64.
void DrawFields(bool shortComment) {
  for (int f = 1; f <= kFieldCount; ++f) {
    const FieldEntry& e = gEditor.fields[f];
    if (f == 8) {
      ConsoleWriteAt(e.column, e.row, std::string(8, '\xc4'));
    } else if (f == 4) {
      DrawPasswordField(e.column, e.row);
    } else if (f == 18 && shortComment) {
      ConsoleGotoXY(e.column, e.row);
      const size_t n = std::min(e.text.size(), kShortCommentLength);
      for (size_t i = 0; i < n; ++i) ConsoleWriteChar(static_cast<uint8_t>(e.text[i]));
    } else {
      ConsoleWriteAt(e.column, e.row, e.text);
    }
  }
}

// The screen background, the help hints, optionally the view-only notice, the fields.
void RedrawForm(bool withNotice, bool shortComment) {
  DisplayFile(1, gEditorSettings.screenFile);
  ConsoleSetColours(14, 0);
  ConsoleWriteAtRemote(60, 1, "Press H for Help");
  ConsoleWriteAtLocal(60, 1, "Press F1 for Help");
  if (withNotice && gEditorSettings.viewOnly) {
    ConsoleSetColours(10, 0);
    ConsoleWriteAt(2, 1, "View Access Only");
  }
  ConsoleSetColours(11, 0);
  DrawFields(shortComment);
}

// Full form redraw with the comment in full and no view-only notice.
void EditorRedrawNoNotice() { RedrawForm(false, false); }

// The field's help line, padded to a fixed width so it covers the last one.
void ShowHelpLine(int field) {
  std::string line = (field >= 1 && field <= kFieldCount) ? kFieldInfo[field].help : "";
  if (line.size() < kHelpLineWidth) line.append(kHelpLineWidth - line.size(), ' ');
  ConsoleSetColours(14, 0);
  ConsoleWriteAt(5, 3, line);
  ConsoleSetColours(10, 0);
}

// The label the activity log uses for a field; "" for the unlabelled ones.
const char* FieldLabel(int field) {
  if (field < 1 || field > kFieldCount || kFieldInfo[field].label == nullptr) return "";
  return kFieldInfo[field].label;
}

// Where the cursor waits while the field is current: just after its text.
void FieldCursor(int field, int& column, int& row) {
  const FieldEntry& e = gEditor.fields[field];
  row = e.row;
  column = e.column + (field == 8 ? 8 : static_cast<int>(e.text.size()));
}

}  // namespace tamlex::editor
