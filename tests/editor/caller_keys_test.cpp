// The keys a caller's ordinary terminal sends: the sequences of the cursor,
// editing and function keys in the forms of the common terminals, whole and
// split at every byte, Tab, DEL for Backspace, a lone Escape, and an Escape or
// a sequence whose rest comes too late. Each is tried on the form, the toggle
// screen, the user list, a line prompt, every field editor and the password
// input, and does there what the sysop's own key does.
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "editor/editor_testing.h"
#include "fields/fields.h"
#include "platform/dos/idle.h"
#include "platform/local/screen_testing.h"

namespace edtest {
namespace {

// While the caller's next byte is still on its way the idle wait lets the test
// clock run to it; with nothing more to come the keys have run out.
void IdleUntilCallerTypes(int maxMs) {
  if (!gLine.incoming.empty() && gLine.incoming.front().atMs > ClockMs()) {
    DelayMs(static_cast<unsigned>(maxMs));
    return;
  }
  KeyboardCheckExhausted();
}

enum Place { kForm, kToggles, kList, kLine, kText, kWord, kLong, kByte, kPhone, kDate, kChoice, kPassword, kPlaces };
const char* const kPlaceNames[kPlaces] = {"form", "toggle screen", "user list", "line prompt",
                                          "EditText", "EditWord", "EditLong", "EditByte",
                                          "EditPhone", "EditDate", "EditChoice", "password"};

// What each place gets typed before and after the keys under test.
struct PlaceKeys {
  const char* before;
  const char* after;
};
const PlaceKeys kPlaceKeys[kPlaces] = {
    {"", ""},      // form: from field 5 (Security)
    {"", ""},      // toggle screen: from toggle 1
    {"2", ""},     // user list of 17: from row 2 of page 1
    {"ab", "c\r"}, // line prompt
    {"", "\r"},    // EditText "Jonno"
    {"", "\r"},    // EditWord "100"
    {"", "\r"},    // EditLong "4321"
    {"", "\r"},    // EditByte "12"
    {"", "\r"},    // EditPhone "01135550199"
    {"", "8\r"},   // EditDate "01-02-96": a full date takes no digit, Enter leaves
    {"x", "y\r"},  // EditChoice of "ZXY@", holding Z
    {"ab", "\r"},  // the password input, empty at the start
};

struct KeyRow {
  const char* name;
  std::vector<std::string> forms;  // each tried whole and split at every byte, within the window
  std::string second;              // for the timed rows (no forms): what arrives gapMs after first
  std::string first;
  unsigned gapMs;
  const char* expect[kPlaces];
};

// What a key the sysop's keyboard ignores does everywhere: nothing.
#define IGNORED                                                                                     \
  {"field 5", "item 1", "page 01 row 2", "abc", "Jonno/13", "100/13", "4321/13", "12/13",        \
   "01135550199/13", "01-02-96/13", "Y/13", "ab/13"}

const KeyRow kRows[] = {
    {"up", {"\x1b[A", "\x1bOA", "\x1b[1;5A"}, "", "", 0,
     {"field 4", "item 21", "page 01 row 1", "ab.c", "Jonno/5", "100/5", "4321/5", "12/5",
      "01135550199/5", "01-02-96/13", "X/5", "ab/5"}},
    {"down", {"\x1b[B", "\x1bOB"}, "", "", 0,
     {"field 6", "item 2", "page 01 row 3", "ab.c", "Jonno/3", "100/3", "4321/3", "12/3",
      "01135550199/3", "01-02-96/13", "X/3", "ab/3"}},
    {"right", {"\x1b[C", "\x1bOC", "\x1b[1;5C"}, "", "", 0,
     {"field 19", "item 8", "page 02 row 1", "ab.c", "Jonno/4", "100/4", "4321/4", "12/4",
      "01135550199/4", "01-02-96/13", "X/4", "ab/4"}},
    {"left", {"\x1b[D", "\x1bOD"}, "", "", 0,
     {"field 31", "item 15", "page 03 row 1", "ab.c", "Jonno/2", "100/2", "4321/2", "12/2",
      "01135550199/2", "01-02-96/13", "X/2", "ab/2"}},
    {"F1", {"\x1bOP", "\x1b[[A", "\x1b[11~"}, "", "", 0,
     {"help", "item 1", "page 01 row 2", "ab.c", "Jonno/13", "100/13", "4321/13", "12/13",
      "01135550199/13", "01-02-96/13", "Y/13", "ab/13"}},
    {"F5", {"\x1b[15~", "\x1b[[E", "\x1bOt"}, "", "", 0,
     {"postcode", "item 1", "page 01 row 2", "ab.c", "Jonno/13", "100/13", "4321/13", "12/13",
      "01135550199/13", "01-02-96/13", "Y/13", "ab/13"}},
    {"Home", {"\x1b[1~", "\x1b[H", "\x1bOH", "\x1b[7~"}, "", "", 0, IGNORED},
    {"End", {"\x1b[4~", "\x1b[F", "\x1bOF", "\x1b[K"}, "", "", 0, IGNORED},
    {"Delete", {"\x1b[3~", "\x1b[3;5~"}, "", "", 0, IGNORED},
    {"Insert", {"\x1b[2~", "\x1b[@"}, "", "", 0, IGNORED},
    {"Page Up", {"\x1b[5~", "\x1b[V"}, "", "", 0, IGNORED},
    {"Page Down", {"\x1b[6~", "\x1b[U"}, "", "", 0, IGNORED},
    {"F2, F4, F10, F12", {"\x1bOQ", "\x1bOS", "\x1b[21~", "\x1b[24~"}, "", "", 0, IGNORED},
    {"a sequence the door does not know", {"\x1b[200~", "\x1b[Z", "\x1bOX"}, "", "", 0, IGNORED},
    {"Tab", {"\t"}, "", "", 0,
     {"field 5", "item 1", "page 01 row 2", "ab.c", "Jonno/13", "100/13", "4321/13", "12/13",
      "01135550199/13", "01-02-96/13", "Y/13", "ab/13"}},
    {"DEL", {"\x7f"}, "", "", 0,
     {"field 5", "item 1", "page 01 row 2", "ac", "Jonn/13", "10/13", "432/13", "1/13",
      "0113555019/13", "01-02-98/13", "Y/13", "a/13"}},
    {"lone ESC", {}, "", "\x1b", 60,
     {"exit dialog", "form", "gone", "ab.c", "Jonno/27", "100/27", "4321/27", "12/27",
      "01135550199/27", "01-02-96/13", "X/27", "ab/27"}},
    {"lone ESC, [A after the window", {}, "[A", "\x1b", 60,
     {"exit dialog", "form", "gone", "ab.[Ac", "Jonno/27", "100/27", "4321/27", "12/27",
      "01135550199/27", "01-02-96/13", "X/27", "ab/27"}},
    {"ESC [ 1, ~ after the window", {}, "~", "\x1b[1", 60,
     {"field 5", "item 1", "page 01 row 2", "ab~c", "Jonno~/13", "100/13", "4321/13", "12/13",
      "01135550199/13", "01-02-96/13", "Y/13", "ab~/13"}},
};
#undef IGNORED

class CallerKeysTest : public EditorTest {
 protected:
  void Fresh() {
    SetUp();
    IdleSetHook(IdleUntilCallerTypes);
    EditorSettingsMutable().listSecurityCeiling = 65535;
    UseCallerLine();
  }

  // Types the place's keys around the keys under test and runs the place.
  std::string Run(Place place, const std::string& first, const std::string& second, unsigned gapMs) {
    const uint64_t t0 = ClockMs();
    CallerKeysAt(std::string(kPlaceKeys[place].before) + first, t0);
    CallerKeysAt(second + kPlaceKeys[place].after, t0 + gapMs);
    return Observe(place);
  }

  // What the keys did, in the words of the table.
  std::string Observe(Place place) {
    switch (place) {
      case kForm: {
        FillTable(SampleUser("JOHN SMITH"));
        EditorMutable().choiceOpen = true;
        EditorMutable().currentField = kFieldSecurity;
        RunKeys([] {
          for (;;) EditorCommandPass();
        });
        if (Local(32, 11, 13) == "  Exit Editor") return "exit dialog";
        if (Local(30, 23, 23) == "Press ANY key to return") return "help";
        if (Local(31, 11, 20) == "  Enter First Part  ") return "postcode";
        return "field " + std::to_string(EditorMutable().currentField);
      }
      case kToggles: {
        FillTable(SampleUser("JOHN SMITH"));
        bool changed = false;
        if (RunKeys([&] { ToggleScreen(changed); })) return "form";
        for (int item = 1; item <= 21; ++item) {
          for (int flag = 1; flag <= 8; ++flag) {
            int column = 0, row = 0;
            ToggleItemPosition(item, flag, column, row);
            if (column == Screen().cursorCol && row == Screen().cursorRow) return "item " + std::to_string(item);
          }
        }
        return "cursor lost";
      }
      case kList: {
        std::vector<UserRecord> users;
        for (int i = 1; i <= 17; ++i) users.push_back(SampleUser("MEMBER " + std::to_string(i)));
        WriteUsers(users);
        if (RunKeys([] { BrowseUsers(ListMode::kFull, ""); })) return "gone";
        for (int row = 14; row <= 21; ++row) {
          if (ScreenMutable().cells[row - 1][39].attr == 14) {
            return "page " + Local(54, 13, 2) + " row " + std::to_string(row - 13);
          }
        }
        return "no highlight";
      }
      case kLine: {
        std::string line;
        if (!RunKeys([&] { line = ConsoleReadLine(); })) return "waits";
        return line;
      }
      case kPassword: {
        bool changed = false;
        uint8_t exitKey = 0;
        std::string text;
        if (!RunKeys([&] { text = PasswordInput("", 15, 8, 15, 0, kFillChar, changed, exitKey); })) return "waits";
        return text + "/" + std::to_string(exitKey);
      }
      default:
        break;
    }
    EditResult r;
    const bool ended = RunKeys([&] {
      switch (place) {
        case kText: r = EditText(35, 0, 15, 11, "Jonno", 14, 6, kFillChar, false); break;
        case kWord: r = EditWord("100", 14, 9, 15, 11, kFillChar, false, 65535); break;
        case kLong: r = EditLong("4321", 44, 15, 15, 11, kFillChar, false); break;
        case kByte: r = EditByte("12", 44, 16, 15, 11, kFillChar, false); break;
        case kPhone: r = EditPhone("01135550199", 14, 10, 15, 11, kFillChar, false); break;
        case kDate: r = EditDate("01-02-96", 71, 14, 15, 11, kFillChar, false); break;
        case kChoice: r = EditChoice(14, 17, "ZXY@", kKeyEnter, kFillChar, 'Z', false); break;
        default: break;
      }
    });
    if (!ended) return "waits";
    return r.text + "/" + std::to_string(r.exitKey);
  }
};

TEST_F(CallerKeysTest, EveryPlaceActsOnTheKeysOfAnOrdinaryTerminal) {
  for (const KeyRow& row : kRows) {
    struct Arrival {
      std::string label, first, second;
      unsigned gapMs;
    };
    std::vector<Arrival> arrivals;
    for (const std::string& form : row.forms) {
      const std::string shown = form[0] == '\x1b' ? "ESC " + form.substr(1) : row.name;
      arrivals.push_back({shown, form, "", 0});
      for (size_t split = 1; split < form.size(); ++split) {
        arrivals.push_back({shown + " split at " + std::to_string(split), form.substr(0, split), form.substr(split),
                            kEscapeWindowMs - 1});
      }
    }
    if (row.forms.empty()) arrivals.push_back({row.name, row.first, row.second, row.gapMs});
    for (const Arrival& a : arrivals) {
      for (int place = 0; place < kPlaces; ++place) {
        SCOPED_TRACE(a.label + " on the " + kPlaceNames[place]);
        Fresh();
        EXPECT_EQ(Run(static_cast<Place>(place), a.first, a.second, a.gapMs), row.expect[place]);
      }
    }
  }
}

// The decoded arrows leave the caller's letter sets alone: the chooser stays
// open, and an edit ended by an arrow leaves the field where it was until the
// next arrow moves it.
TEST_F(CallerKeysTest, ArrowsEndAnEditInPlaceAndLeaveTheLetterChooserOpen) {
  Fresh();
  WriteUsers({SampleUser("JOHN SMITH")});
  CallerKeys("\x1b[B\r" "X\x1b[B");
  EXPECT_FALSE(Open("JOHN SMITH"));
  EXPECT_EQ(EditorMutable().currentField, kFieldHandle);
  EXPECT_EQ(EditorMutable().fields[kFieldHandle].text, "JonnoX");
  EXPECT_TRUE(EditorMutable().choiceOpen);
  EXPECT_EQ(EditorMutable().letterSet, kLettersNone);
  CallerKeys("\x1bOB");
  RunKeys([] { EditorCommandPass(); });
  EXPECT_EQ(EditorMutable().currentField, kFieldLocation);
}

}  // namespace
}  // namespace edtest
