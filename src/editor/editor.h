// The user editor: the 39-field form over one user record, its command loop,
// the toggle screen, the password change, change confirmation and saving, and
// the paged user list.
#pragma once
#include <cstdint>
#include <string>

#include "userfile/userfile.h"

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
  void (*logSaved)() = nullptr;
  void (*logNotSaved)() = nullptr;
};
extern EditorSettings gEditorSettings;

// Field table.
constexpr int kFieldCount = 39;
struct FieldEntry {
  std::string text;
  uint8_t column = 0, row = 0, width = 0, minLength = 0;
};
enum class FieldKind : uint8_t { kText, kPassword, kWord, kPhone, kToggles, kLong, kSex, kChoice, kByte, kDate };
struct FieldInfo {
  const char* label;     // log label; nullptr for 4 and 8
  uint8_t column, row;
  FieldKind kind;
  uint8_t width, minLength;  // text fields
  const char* help;
};
extern const FieldInfo kFieldInfo[kFieldCount + 1];  // 1-based

struct EditorState {
  UserRecord record;
  uint16_t recordNumber = 0;
  FieldEntry fields[kFieldCount + 1];  // 1-based
  int currentField = 1;
  bool changed = false;
  bool done = false;
  bool passwordChanged = false;  // a new password was accepted in this run
  // Cursor letters: 0 none chosen, 1 scan-code set, 2 ANSI set.
  uint8_t letterSet = 0;
  bool choiceOpen = false;
};
extern EditorState gEditor;
void EditorReset();  // also forgets the cursor-letter set

// Form (the table operations).
void FillTable(const UserRecord& rec);
void DrawFields(bool shortComment);
void RedrawForm(bool withNotice, bool shortComment = false);
void ShowHelpLine(int field);
const char* FieldLabel(int field);
void FieldCursor(int field, int& column, int& row);

// Editor entry points.
void OpenEditor(const std::string& name, bool search, uint16_t recordNumber);
enum class ListMode { kKeyword, kFull };
void BrowseUsers(ListMode mode, const std::string& keyword);

// Pieces used across the editor's files.
void AcceptChange(int field, const std::string& oldText, const std::string& newText);
void SaveRecord();
void DrawBox(int left, int top, int right, int bottom, int colour, bool framed);
void CentredLine(int left, int right, int row, const std::string& text);
std::string BuildToggleText(const UserRecord& rec);
void StoreToggleText(const std::string& text, UserRecord& rec);
void ToggleScreen(bool& changed);
void PasswordChange(bool& changed);
int MoveField(int from, int direction);  // direction 0 down, 1 up, 2 left, 3 right

// Toggle screen cell of item (1..21) and flag column (1..8).
void ToggleItemPosition(int item, int flagColumn, int& column, int& row);
