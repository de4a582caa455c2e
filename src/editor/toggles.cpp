// The toggle field: the 17 yes/no settings and the four flag sets of a user,
// held as one 49-character toggle text, and the screen that edits them.
#include <string>

#include "base/ascii.h"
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
constexpr int kToggleCount = 17;
constexpr int kItemCount = 21;
constexpr int kFirstFlagSet = 18;
constexpr size_t kToggleHelpWidth = 75;

// Index into UserRecord::Attributes of toggles 1..16 (toggle 17 is CombinedScanOnly).
constexpr int kToggleBit[kToggleCount] = {0, 1, 2, 3, 9, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, -1};

constexpr const char* kToggleHelp[kItemCount] = {
    "Delete User When User-File Packed? (Press Space To Toggle)",
    "Send Clear Screen Codes? (Press Space To Toggle)",
    "Pause At The End Of Each Screen Page? (Press Space To Toggle)",
    "Use ANSI Graphics (Press Space To Toggle)",
    "Use AVATAR Graphics (Press Space To Toggle)",
    "If This Field Is Set To 'Y',The User Will Never Be Deleted",
    "Ignore File Ratio And Download Hour Restrictions? (Press Space To Toggle)",
    "Use The ANSI Full-Screen Message Editor (Press Space To Toggle)",
    "Set To 'Y' If User DoesN't Want To Receive On-Line Messages",
    "'Y' To Use Hot-Keys, 'N' For Command Stacking  (Press Space To Toggle)",
    "Use The Full Screen Message Viewer? (Press Space To Toggle)",
    "Hidden From User List? (Press Space To Toggle)",
    "OverRide Pagin Hours? (Press Space To Toggle)",
    "If Set To 'Y', Only Local And NetMail Messages Will Show In A Mail Box Scan",
    "Flag This User As A Guest? (No Password Required Time Used Always Set To 0)",
    "Allow Post-Billing? (Negative Credit Balance) (Press Space To Toggle)",
    "Scan Only Combined Selected Areas In MailBox Check? (Press Space To Toggle)",
    "'A' Flag Settings (Press Space To Toggle)",
    "'B' Flag Settings (Press Space To Toggle)",
    "'C' Flag Settings (Press Space To Toggle)",
    "'D' Flag Settings (Press Space To Toggle)",
};

// The names the toggle screen gives the 17 settings and the four flag sets,
// which the log uses for their changes.
constexpr const char* kToggleLabel[kItemCount] = {
    "Delete When Packed", "Clear Screen",       "Pause Pages",       "ANSI Graphics",
    "AVATAR Graphics",    "Never Delete",       "Ignore Ratios",     "Full Screen Editor",
    "No Online Messages", "Hot Keys",           "Full Screen Viewer", "Hidden From List",
    "Override Page Hours", "Local Mail Scan Only", "Guest",          "Post Billing",
    "Combined Scan Only", "Flag Set A",         "Flag Set B",        "Flag Set C",
    "Flag Set D",
};

// Position (0-based) in the toggle text of an item's character.
size_t TextIndex(int item, int flagColumn) {
  if (item <= kToggleCount) return static_cast<size_t>(item - 1);
  return static_cast<size_t>(kToggleCount + (item - kFirstFlagSet) * 8 + flagColumn - 1);
}

// The item's help line, padded over the last one, then the field colour.
void ShowToggleHelp(int item) {
  std::string line = kToggleHelp[item - 1];
  if (line.size() < kToggleHelpWidth) line.append(kToggleHelpWidth - line.size(), ' ');
  ConsoleSetColours(14, 0);
  ConsoleWriteAt(5, 12, line);
  ConsoleSetColours(11, 0);
}

// Puts the cursor on the item's character (for a flag set, the current flag).
void PlaceCursor(int item, int flagColumn) {
  int column = 0, row = 0;
  ToggleItemPosition(item, flagColumn, column, row);
  ConsoleGotoXY(column, row);
}
}  // namespace

// "Y"/"N" for the 17 toggles, then the 32 held flag characters.
std::string BuildToggleText(const UserRecord& rec) {
  std::string t;
  for (int i = 0; i < kToggleCount; ++i) {
    const bool on = kToggleBit[i] < 0 ? rec.CombinedScanOnly : rec.Attributes[kToggleBit[i]];
    t += on ? 'Y' : 'N';
  }
  for (const char* set : {rec.FlagsA, rec.FlagsB, rec.FlagsC, rec.FlagsD}) t.append(set, 8);
  return t;
}

// Toggles from their "Y"s, flag characters copied as they stand.
void StoreToggleText(const std::string& text, UserRecord& rec) {
  std::string t = text;
  if (t.size() < 49) t.append(49 - t.size(), '-');
  for (int i = 0; i < kToggleCount; ++i) {
    const bool on = t[static_cast<size_t>(i)] == 'Y';
    if (kToggleBit[i] < 0) {
      rec.CombinedScanOnly = on;
    } else {
      rec.Attributes[kToggleBit[i]] = on;
    }
  }
  char* sets[4] = {rec.FlagsA, rec.FlagsB, rec.FlagsC, rec.FlagsD};
  for (int s = 0; s < 4; ++s) {
    for (int c = 0; c < 8; ++c) sets[s][c] = t[static_cast<size_t>(kToggleCount + s * 8 + c)];
  }
}

// Hands each toggle and each flag set that differs between two toggle texts
// to the log as a field change: a toggle as "Y"/"N", a flag set as its eight
// flag characters.
void LogToggleChanges(const std::string& before, const std::string& after) {
  const auto log = EditorSettingsMutable().logFieldChange;
  if (log == nullptr) return;
  auto part = [](const std::string& text, size_t at, size_t count) {
    std::string p = at < text.size() ? text.substr(at, count) : std::string();
    if (p.size() < count) p.append(count - p.size(), at < kToggleCount ? 'N' : '-');
    return p;
  };
  for (int item = 1; item <= kItemCount; ++item) {
    const size_t at = TextIndex(item, 1);
    const size_t count = item <= kToggleCount ? 1 : 8;
    const std::string was = part(before, at, count), now = part(after, at, count);
    if (was != now) log(kToggleLabel[item - 1], was, now);
  }
}

// Screen cell of a toggle, or of flag flagColumn of a flag set.
void ToggleItemPosition(int item, int flagColumn, int& column, int& row) {
  if (item <= 7) {
    column = 23;
    row = item + 13;
  } else if (item <= 14) {
    column = 51;
    row = item + 6;
  } else if (item <= kToggleCount) {
    column = 76;
    row = item - 1;
  } else {
    column = 68 + flagColumn;
    row = item - 1;
  }
}

// Moves the current item (and flag column) by one movement key.
void ToggleMove(int& item, int& flagColumn, int direction) {
  const bool flagSet = item >= kFirstFlagSet;
  switch (direction) {
    case kMoveDown:
      item = item == kItemCount ? 1 : item + 1;
      break;
    case kMoveUp:
      item = item == 1 ? kItemCount : item - 1;
      break;
    case kMoveLeft:
      if (flagSet) {
        if (flagColumn > 1) {
          --flagColumn;
        } else {
          item -= 7;
        }
      } else if (item >= 8) {
        item -= 7;
      } else {
        item += 14;
        if (item >= kFirstFlagSet) flagColumn = 8;
      }
      break;
    case kMoveRight:
      if (flagSet) {
        if (flagColumn < 8) {
          ++flagColumn;
        } else {
          item -= 14;
        }
      } else if (item <= 14) {
        item += 7;
        if (item >= kFirstFlagSet) flagColumn = 1;
      } else {
        item -= 14;
      }
      break;
    default:
      break;
  }
}

// Edits the toggle field's text on its own screen until Escape.
void ToggleScreen(bool& changed) {
  std::string& text = EditorMutable().fields[kFieldToggles].text;
  if (text.size() < 49) text.append(49 - text.size(), '-');
  const bool view = EditorSettingsMutable().viewOnly;
  DisplayFile(2, EditorSettingsMutable().screenFile);
  if (view) {
    ConsoleSetColours(10, 0);
    ConsoleWriteAt(2, 1, "View Access Only");
  }
  ConsoleSetColours(11, 0);
  for (int item = 1; item <= kItemCount; ++item) {
    const int columns = item <= kToggleCount ? 1 : 8;
    for (int c = 1; c <= columns; ++c) {
      int column = 0, row = 0;
      ToggleItemPosition(item, c, column, row);
      ConsoleWriteAt(column, row, std::string(1, text[TextIndex(item, c)]));
    }
  }
  int item = 1, flagColumn = 8;
  ShowToggleHelp(item);
  PlaceCursor(item, flagColumn);
  for (;;) {
    uint8_t source = kKeyFromLocal;
    const uint8_t key = UpperAscii(ConsoleReadKeyFrom(source));
    if (key == kKeyEscape) break;
    if (KeyIsMove(key, source, kMoveDown) || key == kKeyEnter) {
      ToggleMove(item, flagColumn, kMoveDown);
    } else if (KeyIsMove(key, source, kMoveUp)) {
      ToggleMove(item, flagColumn, kMoveUp);
    } else if (KeyIsMove(key, source, kMoveLeft)) {
      ToggleMove(item, flagColumn, kMoveLeft);
    } else if (KeyIsMove(key, source, kMoveRight)) {
      ToggleMove(item, flagColumn, kMoveRight);
    } else if ((key == ' ' || key == '-' || key == 'X') && item >= kFirstFlagSet && !view) {
      char& c = text[TextIndex(item, flagColumn)];
      c = c == 'X' ? '-' : 'X';
      ConsoleWrite(std::string(1, c));
      if (flagColumn < 8) ++flagColumn;
      changed = true;
    } else if (key == ' ' && item <= kToggleCount && !view) {
      char& c = text[TextIndex(item, flagColumn)];
      c = c == 'Y' ? 'N' : 'Y';
      int column = 0, row = 0;
      ToggleItemPosition(item, flagColumn, column, row);
      ConsoleWriteAt(column, row, std::string(1, c));
      changed = true;
    }
    ShowToggleHelp(item);
    PlaceCursor(item, flagColumn);
  }
  EditorRedrawAfterDialog();
}

}  // namespace tamlex::editor
