// The editor's form: the field table (positions, kinds, limits, record
// members, labels, help lines), the conversions between the field texts and the
// record, and drawing the form on both sides.
#include <algorithm>
#include <cstdint>
#include <string>

#include "base/ascii.h"
#include "base/reset.h"
#include "door/console/console.h"
#include "door/console/display.h"
#include "editor/editor.h"
#include "editor/editor_state.h"

using namespace tamlex::base;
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

namespace {
using K = FieldKind;
using R = UserRecord;

// The columns only some kinds use.
struct FieldLimits {
  uint8_t width = 0, minLength = 0;  // text: the line editor's limits
  uint8_t heldWidth = 0;             // text, phone, date: the characters a save keeps
  WordMost most = WordMost::k65535;  // 16-bit number
  const char* letters = "";          // choice
};
// One row of the table. The member's type must be the one its kind converts,
// and the kind's limits must be given (both checked below).
constexpr FieldInfo Row(FieldId id, const char* label, uint8_t column, uint8_t row, K kind,
                        FieldMember member, FieldLimits limits, const char* help) {
  return FieldInfo{id, label, column, row, kind, limits.width, limits.minLength, limits.heldWidth,
                   member, limits.most, limits.letters, help};
}
constexpr WordMost kCallerLevel = WordMost::kCallerLevel;
}  // namespace

constexpr FieldInfo kFieldInfo[kFieldCount + 1] = {
    {},
    Row(kFieldName, "Name", 14, 5, K::kText, &R::Name, {.width = 35, .minLength = 1, .heldWidth = 41},
        "User's Full Name"),
    Row(kFieldHandle, "Handle", 14, 6, K::kText, &R::Handle, {.width = 35, .heldWidth = 36},
        "User's Hanlde / Pseudonym"),
    Row(kFieldLocation, "Location", 14, 7, K::kText, &R::Location, {.width = 25, .minLength = 1, .heldWidth = 26},
        "User's Location"),
    Row(kFieldPassword, nullptr, 14, 8, K::kPassword, &R::Password, {},
        "User's Password"),
    Row(kFieldSecurity, "Security", 14, 9, K::kWord, &R::Security, {.most = kCallerLevel},
        "Security Level (1 To 65535 Or 0 To Lock User Out)"),
    Row(kFieldHomePhone, "Home #", 14, 10, K::kPhone, &R::HomePhone, {.heldWidth = 16},
        "User's Voice Telephone Number"),
    Row(kFieldDataPhone, "Data #", 14, 11, K::kPhone, &R::DataPhone, {.heldWidth = 16},
        "User's Data Telephone Number"),
    Row(kFieldToggles, nullptr, 14, 12, K::kToggles, {}, {},
        "Press Enter to Edit User's Flags"),
    Row(kFieldCredit, "Credit", 14, 13, K::kLong, &R::Credit, {},
        "User's Credit"),
    Row(kFieldPending, "Pending", 14, 14, K::kLong, &R::Pending, {},
        "Value Of UnSent Mail"),
    Row(kFieldGroup, "Group", 14, 15, K::kWord, &R::Group, {.most = kCallerLevel},
        "User's Group Number (0 to 65535)"),
    Row(kFieldSex, "Sex", 14, 16, K::kSex, &R::Sex, {},
        "Sex (Press ENTER to Toggle)"),
    Row(kFieldProtocol, "Protocol", 14, 17, K::kChoice, &R::Protocol, {.letters = "ZXY@"},
        "User's Protocol (Eg Z for Z-Modem or @ For System Default)"),
    Row(kFieldForward, "Forward", 14, 18, K::kText, &R::Forward, {.width = 35, .heldWidth = 36},
        "Message Forwarding Recipient"),
    Row(kFieldAddress1, "Address 1", 14, 19, K::kText, &R::Address1, {.width = 48, .minLength = 5, .heldWidth = 51},
        "User's Address Line 1"),
    Row(kFieldAddress2, "Address 2", 14, 20, K::kText, &R::Address2, {.width = 48, .heldWidth = 51},
        "User's Address Line 2"),
    Row(kFieldAddress3, "Address 3", 14, 21, K::kText, &R::Address3, {.width = 48, .heldWidth = 51},
        "User's Address Line 3"),
    Row(kFieldComment, "Comment", 14, 22, K::kText, &R::Comment, {.width = 64, .heldWidth = 81},
        "General Comments"),
    Row(kFieldUploads, "Uploads", 44, 9, K::kLong, &R::Uploads, {},
        "Number Of Files Uploaded"),
    Row(kFieldDownloads, "Downloads", 44, 10, K::kLong, &R::Downloads, {},
        "Number Of Files Downloaded"),
    Row(kFieldUploadsK, "Uploads K", 44, 11, K::kLong, &R::UploadsK, {},
        "KiloBytes Of Files Uploaded"),
    Row(kFieldDownloadsK, "Downloads K", 44, 12, K::kLong, &R::DownloadsK, {},
        "KiloBytes Of Files Downloaded"),
    Row(kFieldTodaysK, "Todays K", 44, 13, K::kLong, &R::TodaysK, {},
        "KiloBytes Of Files Downloaded Today"),
    Row(kFieldMessagesPosted, "Messages Posted", 44, 14, K::kWord, &R::MessagesPosted, {},
        "Number Of Messages Posted By The User"),
    Row(kFieldHighestMessageRead, "Highest Message Read", 44, 15, K::kLong, &R::HighestMessageRead, {},
        "Highest Message Read"),
    Row(kFieldLanguage, "Language", 44, 16, K::kByte, &R::Language, {},
        "Users Language (0 means default. Valid 0 To 255)"),
    Row(kFieldNumberOfCalls, "Number Of Calls", 71, 5, K::kLong, &R::NumberOfCalls, {},
        "Number Of Times User Has Called"),
    Row(kFieldTimeUsedToday, "Time Used Today", 71, 6, K::kWord, &R::TimeUsedToday, {},
        "Minutes Of Time User's Used Today"),
    Row(kFieldScreenLength, "Screen Length", 71, 7, K::kWord, &R::ScreenLength, {},
        "User's Screen Length"),
    Row(kFieldLastPwChange, "Last PW Change", 71, 8, K::kByte, &R::LastPwChange, {},
        "Number Of Calls Since The User Last Changed His/Her Password"),
    Row(kFieldLastDobCheck, "Last DOB Check", 71, 9, K::kByte, &R::LastDobCheck, {},
        "Number Of Calls Since The Last Security Date Of Birth Check"),
    Row(kFieldLastMsgArea, "Last Msg Area", 71, 10, K::kWord, &R::LastMsgArea, {},
        "Last Message Area The User Was In"),
    Row(kFieldLastFileArea, "Last File Area", 71, 11, K::kWord, &R::LastFileArea, {},
        "Last File Area The User Was In"),
    Row(kFieldLastFileGroup, "Last File Group", 71, 12, K::kWord, &R::LastFileGroup, {},
        "Last File Group The User Was In"),
    Row(kFieldLastMessageGroup, "Last Message Group", 71, 13, K::kWord, &R::LastMessageGroup, {},
        "Last Message Group The User Was In"),
    Row(kFieldLastDateOnline, "Last Date Online", 71, 14, K::kDate, &R::LastDateOnline, {.heldWidth = 8},
        "Date Of User's Last Call"),
    Row(kFieldSubDate, "Sub Date", 71, 15, K::kDate, &R::SubDate, {.heldWidth = 8},
        "Subscription Expiry Date"),
    Row(kFieldBirthDate, "BirthDate", 71, 16, K::kDate, &R::BirthDate, {.heldWidth = 8},
        "Users's Date Of Birth"),
    Row(kFieldFirstDate, "FirstDate", 71, 17, K::kDate, &R::FirstDate, {.heldWidth = 8},
        "Date Of User's First Call"),
};

namespace {
// A row that fits its place: its own number, a help line, a member where its
// kind converts one, and text limits that a save keeps whole.
constexpr bool RowIsSound(int index) {
  const FieldInfo& f = kFieldInfo[index];
  if (f.id != index || f.help == nullptr || f.help[0] == '\0') return false;
  if ((f.label == nullptr) != (f.kind == K::kPassword || f.kind == K::kToggles)) return false;
  const FieldMember& m = f.member;
  switch (f.kind) {
    case K::kText:
      return m.text && f.width > 0 && f.minLength <= f.width && f.width <= f.heldWidth &&
             f.width <= kFieldTextMax;
    case K::kPhone:
    case K::kDate: return m.text && f.heldWidth > 0;
    case K::kPassword: return m.text != nullptr;
    case K::kWord: return m.number16 != nullptr;
    case K::kLong: return m.number32 != nullptr;
    case K::kByte: return m.number8 != nullptr;
    case K::kSex: return m.letter != nullptr;
    case K::kChoice: return m.letter && f.letters[0] != '\0';
    case K::kToggles: return true;
  }
  return false;
}
constexpr bool TableIsSound() {
  for (int f = 1; f <= kFieldCount; ++f) {
    if (!RowIsSound(f)) return false;
  }
  return true;
}
static_assert(TableIsSound(), "a field table row is out of place or lacks what its kind needs");

constexpr const char* kNotVisible = "Not Visible";
constexpr size_t kHelpLineWidth = 61;
constexpr size_t kShortCommentLength = 64;
// The toggle field is drawn as this many horizontal lines, never as its text.
constexpr int kToggleLineLength = 8;

// A field text, never longer than the table holds.
std::string Kept(const std::string& s) { return s.substr(0, kFieldTextMax); }

// The text a field shows for its record member when a record is loaded.
std::string TextFromRecord(const FieldInfo& info, const UserRecord& r) {
  const FieldMember& m = info.member;
  switch (info.kind) {
    case K::kText:
    case K::kPhone:
    case K::kDate: return Kept(r.*m.text);
    case K::kPassword: return gEditorSettings.keepPlainPassword ? Kept(r.*m.text) : kNotVisible;
    case K::kWord: return std::to_string(r.*m.number16);
    case K::kLong: return std::to_string(r.*m.number32);
    case K::kByte: return std::to_string(r.*m.number8);
    case K::kToggles: return BuildToggleText(r);
    case K::kSex: {
      const char sex = r.*m.letter;
      return sex == 'M' ? "Male" : sex == 'F' ? "Female" : "UnKown";
    }
    case K::kChoice: {
      const char c = r.*m.letter;
      return std::string(1, c == 0 ? kChoiceDefault : UpperAscii(c));
    }
  }
  return "";
}

// Puts a field's text back into its record member as a save does.
void TextToRecord(const FieldInfo& info, const std::string& text, UserRecord& r) {
  const FieldMember& m = info.member;
  switch (info.kind) {
    case K::kText:
    case K::kPhone:
    case K::kDate: r.*m.text = text.substr(0, info.heldWidth); break;
    // A new password is already in PasswordCrc; the plain text stays only when kept.
    case K::kPassword:
      if (!gEditorSettings.keepPlainPassword) (r.*m.text).clear();
      break;
    case K::kWord: r.*m.number16 = static_cast<uint16_t>(NumberFromText(text)); break;
    case K::kLong: r.*m.number32 = NumberFromText(text); break;
    case K::kByte: r.*m.number8 = static_cast<uint8_t>(NumberFromText(text)); break;
    case K::kToggles: StoreToggleText(text, r); break;
    case K::kSex: r.*m.letter = text.empty() ? 'U' : text[0]; break;
    case K::kChoice:
      r.*m.letter = (text.empty() || text == std::string(1, kChoiceDefault)) ? 0 : text[0];
      break;
  }
}
}  // namespace

// Decimal text, optionally signed, to a number; 0 for anything else.
int32_t NumberFromText(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    if (value > (int64_t{1} << 31)) return 0;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<int32_t>(value);
}

// Forgets everything the editor holds, the cursor-letter set included.
void EditorReset() { gEditor = EditorState{}; }

// Sets every field's text, position and limits from the record, which is kept
// as the record a save compares the edited one with.
void FillTable(const UserRecord& rec) {
  gEditor.loaded = rec;
  for (int f = 1; f <= kFieldCount; ++f) {
    FieldEntry& e = gEditor.fields[f];
    const FieldInfo& info = kFieldInfo[f];
    e.column = info.column;
    e.row = info.row;
    e.width = info.kind == FieldKind::kText ? info.width : 0;
    e.minLength = info.kind == FieldKind::kText ? info.minLength : 0;
    e.text = TextFromRecord(info, rec);
  }
}

// Puts back into the record member it shows every field's text that is not
// the one the field was filled with: a field nobody changed keeps its member
// exactly as loaded (a lower-case protocol letter, a Sex byte of 3), so that
// the save leaves its bytes alone. The plain password is always rebuilt: it is
// only held, never written.
void StoreTable(UserRecord& rec) {
  for (int f = 1; f <= kFieldCount; ++f) {
    const FieldInfo& info = kFieldInfo[f];
    const std::string& text = gEditor.fields[f].text;
    if (info.kind == K::kPassword || text != TextFromRecord(info, gEditor.loaded)) TextToRecord(info, text, rec);
  }
}

// Writes the password field per side: its text where the side may see a password.
void DrawPasswordField(int column, int row) {
  const std::string& text = gEditor.fields[kFieldPassword].text;
  ConsoleWriteFileTextAtRemote(column, row, gEditorSettings.showPasswordRemote ? text : kNotVisible);
  ConsoleWriteFileTextAtLocal(column, row, gEditorSettings.showPasswordLocal ? text : kNotVisible);
}

// Writes the 39 field texts at their places, as texts read from the file (a
// control byte shows, it never acts); shortComment cuts the comment to 64.
void DrawFields(bool shortComment) {
  for (int f = 1; f <= kFieldCount; ++f) {
    const FieldEntry& e = gEditor.fields[f];
    const FieldKind kind = kFieldInfo[f].kind;
    if (kind == FieldKind::kToggles) {
      ConsoleWriteAt(e.column, e.row, std::string(kToggleLineLength, '\xc4'));
    } else if (kind == FieldKind::kPassword) {
      DrawPasswordField(e.column, e.row);
    } else if (f == kFieldComment && shortComment) {
      ConsoleWriteFileTextAt(e.column, e.row, e.text.substr(0, kShortCommentLength));
    } else {
      ConsoleWriteFileTextAt(e.column, e.row, e.text);
    }
  }
}

// The keys the form's hints name, each side its own: the sysop's function keys,
// the letters a caller's terminal types (a terminal that has F1 and F5 sends
// them as sequences, which act as the sysop's keys too).
void DrawKeyHints() {
  ConsoleSetColours(14, 0);
  ConsoleWriteAtRemote(60, 1, "Press H for Help");
  ConsoleWriteAtLocal(60, 1, "Press F1 for Help");
  ConsoleWriteAtRemote(33, 24, "   P");
  ConsoleWriteAtLocal(33, 24, "  F5");
  ConsoleWriteAtRemote(48, 24, "   H");
  ConsoleWriteAtLocal(48, 24, "  F1");
}

// The screen background, the help hints, optionally the view-only notice, the fields.
void RedrawForm(bool withNotice, bool shortComment) {
  DisplayFile(1, gEditorSettings.screenFile);
  DrawKeyHints();
  if (withNotice && gEditorSettings.viewOnly) {
    ConsoleSetColours(10, 0);
    ConsoleWriteAt(2, 1, "View Access Only");
  }
  ConsoleSetColours(11, 0);
  DrawFields(shortComment);
}

// Full form redraw with the comment in full, after the toggle screen, the help
// screen and the postcode lookup. A view-only run keeps its notice on the form
// for as long as it lasts, so that the sysop always sees why nothing changes.
void EditorRedrawAfterDialog() { RedrawForm(true, false); }

// The field's help line, padded to a fixed width so it covers the last one.
void ShowHelpLine(int field, int next) {
  std::string line = (field >= 1 && field <= kFieldCount) ? kFieldInfo[field].help : "";
  if (line.size() < kHelpLineWidth) line.append(kHelpLineWidth - line.size(), ' ');
  ConsoleSetColours(14, 0);
  ConsoleWriteAt(5, 3, line);
  ConsoleSetColours(next, 0);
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
  const bool toggles = kFieldInfo[field].kind == FieldKind::kToggles;
  column = e.column + (toggles ? kToggleLineLength : static_cast<int>(e.text.size()));
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kEditor, 0, EditorReset};
}  // namespace

}  // namespace tamlex::editor
