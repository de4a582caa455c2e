// The user editor: the 39-field form over one user record, its command loop,
// the toggle screen, the password change, change confirmation and saving, and
// the paged user list.
#pragma once
#include <cstdint>
#include <string>

#include "userfile/userfile.h"

namespace tamlex::editor {

// What the editor is told by the application shell before it runs.
struct EditorSettings {
  bool viewOnly = true;
  bool confirmEachChange = true;
  bool keepPlainPassword = false;
  bool showPasswordRemote = false;
  bool showPasswordLocal = false;
  uint8_t minPasswordLength = 0;
  uint16_t listSecurityCeiling = 0;
  std::string screenFile = "Screen.dat";
  // The activity log entries; nullptr ones are skipped.
  void (*logRecordOpened)(const std::string& name) = nullptr;
  void (*logFieldChange)(const std::string& label, const std::string& oldText,
                         const std::string& newText) = nullptr;
  // A new password was saved (its text is never logged).
  void (*logPasswordChanged)() = nullptr;
  void (*logSaved)() = nullptr;
  void (*logNotSaved)() = nullptr;
  // The save failed: why, as "Runtime error N (reason)".
  void (*logSaveFailed)(const std::string& why) = nullptr;
};
const EditorSettings& CurrentEditorSettings();
// The shell hands the editor its settings.
void EditorSetSettings(const EditorSettings& settings);

// The form's fields in their order on the form; a field's number is its
// identity for the help line, the log label and the movement table.
enum FieldId : int {
  kFieldNone = 0,
  // Left column, top to bottom.
  kFieldName, kFieldHandle, kFieldLocation, kFieldPassword, kFieldSecurity, kFieldHomePhone,
  kFieldDataPhone, kFieldToggles, kFieldCredit, kFieldPending, kFieldGroup, kFieldSex,
  kFieldProtocol, kFieldForward, kFieldAddress1, kFieldAddress2, kFieldAddress3, kFieldComment,
  // Middle column.
  kFieldUploads, kFieldDownloads, kFieldUploadsK, kFieldDownloadsK, kFieldTodaysK,
  kFieldMessagesPosted, kFieldHighestMessageRead, kFieldLanguage,
  // Right column.
  kFieldNumberOfCalls, kFieldTimeUsedToday, kFieldScreenLength, kFieldLastPwChange,
  kFieldLastDobCheck, kFieldLastMsgArea, kFieldLastFileArea, kFieldLastFileGroup,
  kFieldLastMessageGroup, kFieldLastDateOnline, kFieldSubDate, kFieldBirthDate, kFieldFirstDate,
};

// Field table.
constexpr int kFieldCount = kFieldFirstDate;
constexpr int kFieldTextMax = 100;
constexpr uint8_t kFillChar = 176;
struct FieldEntry {
  std::string text;
  uint8_t column = 0, row = 0, width = 0, minLength = 0;
};
// The editor a field is edited with and the conversion between its text and
// its record member.
enum class FieldKind : uint8_t { kText, kPassword, kWord, kPhone, kToggles, kLong, kSex, kChoice, kByte, kDate };
// The record member a field shows; the kind says which pointer is set (none
// for the toggles, whose text stands for the toggles and the flag sets).
struct FieldMember {
  using Record = userfile::UserRecord;
  constexpr FieldMember() = default;
  constexpr FieldMember(std::string Record::*m) : text(m) {}
  constexpr FieldMember(int32_t Record::*m) : number32(m) {}
  constexpr FieldMember(uint16_t Record::*m) : number16(m) {}
  constexpr FieldMember(uint8_t Record::*m) : number8(m) {}
  constexpr FieldMember(char Record::*m) : letter(m) {}
  std::string Record::*text = nullptr;   // text, phone, date, password
  int32_t Record::*number32 = nullptr;   // long number
  uint16_t Record::*number16 = nullptr;  // 16-bit number
  uint8_t Record::*number8 = nullptr;    // byte number
  char Record::*letter = nullptr;        // sex, choice
};
// The most a 16-bit number field takes.
enum class WordMost : uint8_t { k65535, kCallerLevel };
// The choice shown for a 0 byte, the system default.
constexpr char kChoiceDefault = '@';
struct FieldInfo {
  FieldId id = kFieldNone;
  const char* label = nullptr;  // log label; nullptr for the password and the toggles
  uint8_t column = 0, row = 0;
  FieldKind kind = FieldKind::kText;
  uint8_t width = 0, minLength = 0;  // text fields: the line editor's limits
  uint8_t heldWidth = 0;             // string members: the characters a save keeps
  FieldMember member;
  WordMost most = WordMost::k65535;  // 16-bit numbers
  const char* letters = "";          // choice: the letters allowed
  const char* help = "";
};
extern const FieldInfo kFieldInfo[kFieldCount + 1];  // 1-based

// Cursor letter sets a caller's terminal may use.
enum : uint8_t { kLettersNone = 0, kLettersScan = 1, kLettersAnsi = 2 };

struct EditorState {
  userfile::UserRecord record;
  // The record the table was filled from, as read when the editor opened it:
  // a save writes only what differs from it.
  userfile::UserRecord loaded;
  uint32_t recordNumber = 0;
  FieldEntry fields[kFieldCount + 1];  // 1-based
  int currentField = kFieldName;
  bool changed = false;
  bool done = false;
  bool passwordChanged = false;  // a new password was accepted in this run
  // A field editor is running: what the operator typed there is in no field yet.
  bool fieldOpen = false;
  // Cursor letters: kLettersNone, kLettersScan or kLettersAnsi.
  uint8_t letterSet = kLettersNone;
  // While open, caller keys go to the chooser first and no letter acts as left.
  bool choiceOpen = false;
};
const EditorState& Editor();  // read-only
void EditorReset();  // also forgets the cursor-letter set

// Form (the table operations). Filling also keeps rec as the loaded record.
void FillTable(const userfile::UserRecord& rec);
// Rebuilds the record's members from the field texts that differ from the
// texts the table was filled with; the others keep their loaded values.
void StoreTable(userfile::UserRecord& rec);
void DrawFields(bool shortComment);
void RedrawForm(bool withNotice, bool shortComment = false);
// The hints that name keys, per side (row 1, and the postcode and help keys on row 24).
void DrawKeyHints();
// The redraw that ends the help screen, the toggle screen and the postcode
// lookup, with the view-only notice in a view-only run.
void EditorRedrawAfterDialog();
// The field's help line in colour 14, then colour `next` (10 unless the caller
// goes on in a colour of its own, which then costs the caller one change).
void ShowHelpLine(int field, int next = 10);
const char* FieldLabel(int field);
void FieldCursor(int field, int& column, int& row);
// The password field as each side may see it: the text where that side's show
// setting allows a password, "Not Visible" elsewhere.
void DrawPasswordField(int column, int row);

// Editor entry points.
void OpenEditor(const std::string& name, bool search, uint32_t recordNumber);
// One pass of the command loop: read a key and act on it.
void EditorCommandPass();
enum class ListMode { kKeyword, kFull };
void BrowseUsers(ListMode mode, const std::string& keyword);

// Movement keys shared by the form, the toggle screen and the user list.
enum : int { kMoveDown = 0, kMoveUp = 1, kMoveLeft = 2, kMoveRight = 3 };
// True when key (from source) is the movement key for direction.
bool KeyIsMove(uint8_t key, uint8_t source, int direction);
// Reads keys, upper-cased, until one of keys comes.
uint8_t ReadKeyOf(const std::string& keys);
// Offers a caller key to the cursor-letter chooser while the choice is open.
void OfferToChooser(uint8_t key);

// Pieces used across the editor's files.
void AcceptChange(int field, const std::string& oldText, const std::string& newText);
void SaveRecord();
void DrawBox(int left, int top, int right, int bottom, int colour, bool framed);
void CentredLine(int left, int right, int row, const std::string& text);
// Left edge of the change box for the two texts (the right edge is 80 - left).
int ChangeBoxLeft(const std::string& oldText, const std::string& newText);
// Decimal text to a number; 0 when the text is not a 32-bit number.
int32_t NumberFromText(const std::string& text);
std::string BuildToggleText(const userfile::UserRecord& rec);
void StoreToggleText(const std::string& text, userfile::UserRecord& rec);
// Logs each toggle and each flag set that differs between the two texts.
void LogToggleChanges(const std::string& before, const std::string& after);
void ToggleScreen(bool& changed);
void PasswordChange(bool& changed);
// Reads a password of minLength..maxLength characters; exitKey 27 means given up.
std::string PasswordInput(const std::string& start, int column, int row, int maxLength,
                          int minLength, uint8_t fillChar, bool& changed, uint8_t& exitKey);
// The shortest password the host asks for, never above the longest one allowed.
int EffectiveMinPasswordLength();
int MoveField(int from, int direction);  // direction 0 down, 1 up, 2 left, 3 right

// Toggle screen cell of item (1..21) and flag column (1..8).
void ToggleItemPosition(int item, int flagColumn, int& column, int& row);
// One key's effect on the toggle screen's current item and flag column.
void ToggleMove(int& item, int& flagColumn, int direction);

}  // namespace tamlex::editor
