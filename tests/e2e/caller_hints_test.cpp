// The caller's side of the real door: every key a hint on the caller's screen
// names does what the hint says when the caller presses it (the letters, and
// the keys of an ordinary terminal as the sequences it sends); and a record
// whose texts hold terminal commands reaches neither terminal as commands.
#include <gtest/gtest.h>

#include "caller_line.h"
#include "userfile/userfile.h"

using namespace tamlex::userfile;

namespace {

const std::string kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C", kLeft = "\x1b[D";
const std::string kF1 = "\x1bOP", kF5 = "\x1b[15~", kHome = "\x1b[1~", kPgDn = "\x1b[6~", kEsc = "\x1b";

struct Door {
  DemoCopy bbs;
  CallerLine caller;
  PtySession local;
  explicit Door(const char* name) : bbs(name) {}
  bool Start() {
    if (!caller.OpenPair()) return false;
    if (!StartDoor(local, bbs, "fd:" + std::to_string(caller.DoorFd()) + ",utf8")) return false;
    caller.ReleaseDoorEnd();
    return WaitBothForText(caller, local, "Version");
  }
};

// One step of the walk: the hint the caller's screen must show first, the keys
// the caller sends for what it names, what both screens show after them, and
// what must be gone from the caller's screen by then.
struct Step {
  const char* hint;  // "" when the step follows on from the last
  std::string keys;
  const char* shows;
  const char* gone = "";
};

// The caller's screen, cols characters from col on row (1-based).
std::string CallerCells(const CallerLine& caller, int col, int row, int cols) {
  std::string s;
  for (int c = col; c < col + cols; ++c) s += static_cast<char>(caller.Grid().Char(c, row));
  return s;
}

TEST(CallerHints, EveryKeyAHintNamesDoesWhatItSays) {
  Door d("caller_hints");
  ASSERT_TRUE(d.Start());
  const Step steps[] = {
      {"[E]  Edit A User By Name", "e", "Please Enter Name To Edit : "},
      {"", "John Smith\r", "User's Full Name"},
      // The form: the key hints on row 1 and row 24.
      {"Cursor Keys Move", kDown, "User's Hanlde / Pseudonym"},
      {"", kUp, "User's Full Name"},
      {"", kRight, "Number Of Calls"},
      {"", kLeft, "User's Full Name"},
      {"Press H for Help", "h", "Press ANY key to return"},
      {"", "x", "User's Full Name", "Press ANY key to return"},
      // (An upper-case H would also choose the scan-code letters, whose H is Up.)
      {"H Help", "h", "Press ANY key to return"},
      {"", kF1, "User's Full Name", "Press ANY key to return"},  // a function key is a key too
      {"", kF1, "Press ANY key to return"},
      {"", kRight, "User's Full Name", "Press ANY key to return"},
      {"P PostCode", "p", "Enter First Part"},
      {"", "b1\r", "Birmingham"},
      {"", " ", "User's Full Name", "Enter First Part"},
      {"", kF5, "Enter First Part"},
      {"", "b1\r", "Birmingham"},
      {"", kF5, "User's Full Name", "Enter First Part"},
      {"Enter Edit", "\r" + kEsc, "Change Name"},
      {"", "n", "User's Full Name", "Change Name"},
      {"Esc Leave The Editor", kEsc, "Exit Editor"},
      {"", "n", "User's Full Name", "Exit Editor"},
      // The key help names the caller's digits.
      {"", "h", "Press ANY key to return"},
      {"Move to the field below", "\r", "User's Full Name", "Press ANY key to return"},
      {"", "2", "User's Hanlde / Pseudonym"},
      {"", "8", "User's Full Name"},
      {"", "6", "Number Of Calls"},
      {"", "4", "User's Full Name"},
      // The toggle screen.
      {"", "2222222\r", "Delete User When User-File Packed?"},
      {"Cursor keys (or 8 2 4 6) move", kDown, "Send Clear Screen Codes?"},
      {"", "8", "Delete User When User-File Packed?"},
      {"", kRight + kLeft, "Delete User When User-File Packed?"},
      {"Enter moves down one item.", "\r", "Send Clear Screen Codes?"},
      {"Esc goes back to the user form.", kEsc, "Press Enter to Edit User's Flags"},
      {"", kEsc, "Exit Editor"},
      {"", "y", "Version"},
      // The main menu and the list.
      {"[X]  Redraw This Screen", "x", "Version"},
      {"[L]  List Users", "l", "Use LEFT And RIGHT To Scroll Pages"},
      {"Left and Right turn the pages.", kRight, "Peter Taylor", "Alex Morgan"},
      {"", kLeft, "Alex Morgan", "Peter Taylor"},
      {"Up and Down move the bar over the names.", kDown + kDown + kUp, ""},
      {"Enter opens the user; Esc or Q goes back.", "\r", "User's Full Name"},
      {"", kEsc, "Exit Editor"},
      {"", "y", "Version"},
      {"", "l", "Use LEFT And RIGHT To Scroll Pages"},
      {"", "q", "Version"},
      {"", "l", "Use LEFT And RIGHT To Scroll Pages"},
      {"", kEsc, "Version"},
      {"[S]  Search Users By Keyword", "s", "Please Enter A Keyword : "},
      {"", "smith\r", "Mary Ann Smith"},
      {"", "Q", "Version"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.hint) + " -> " + s.shows);
    if (*s.hint) {
      ASSERT_TRUE(WaitBothQuiet(d.caller, d.local));
      ASSERT_NE(d.caller.ScreenText().find(s.hint), std::string::npos) << d.caller.ScreenText();
    }
    d.caller.Send(s.keys);
    if (*s.shows) {
      ASSERT_TRUE(WaitBothForText(d.caller, d.local, s.shows))
          << "caller:\n" << d.caller.ScreenText() << "local:\n" << d.local.ScreenText();
    }
    if (*s.gone) {
      ASSERT_TRUE(WaitBothQuiet(d.caller, d.local));
      EXPECT_EQ(d.caller.ScreenText().find(s.gone), std::string::npos) << d.caller.ScreenText();
    }
    // The list's bar was moved to its second row: Enter opened that user.
    if (std::string(s.hint).rfind("Enter opens", 0) == 0) {
      ASSERT_TRUE(WaitBothQuiet(d.caller, d.local));
      EXPECT_EQ(d.caller.Row(5).find("│ Name     : Jane Doe"), 0u) << d.caller.Row(5);
    }
  }
  // The help screen's key names for the caller, one per row as the hints say.
  d.caller.Send("e");
  ASSERT_TRUE(WaitBothForText(d.caller, d.local, "Please Enter Name To Edit : "));
  d.caller.Send("John Smith\r");
  ASSERT_TRUE(WaitBothForText(d.caller, d.local, "User's Full Name"));
  ASSERT_TRUE(WaitBothQuiet(d.caller, d.local));
  d.caller.Send("h");
  ASSERT_TRUE(WaitBothForText(d.caller, d.local, "Press ANY key to return"));
  ASSERT_TRUE(WaitBothQuiet(d.caller, d.local));
  const char* const names[] = {"  8 ", "  2 ", "  4 ", "  6 ", "ENTE", "  P ", "  H ", " ESC"};
  for (int row = 14; row <= 21; ++row) EXPECT_EQ(CallerCells(d.caller, 27, row, 4), names[row - 14]) << row;
  // Space switches the setting under the cursor, twice back to what it was.
  d.caller.Send("x");
  ASSERT_TRUE(WaitBothForText(d.caller, d.local, "User's Full Name"));
  ASSERT_TRUE(WaitBothQuiet(d.caller, d.local));
  d.caller.Send("2222222\r");
  ASSERT_TRUE(WaitBothForText(d.caller, d.local, "Delete User When User-File Packed?"));
  ASSERT_TRUE(WaitBothQuiet(d.caller, d.local));
  const std::string before = CallerCells(d.caller, 23, 14, 1);
  ASSERT_TRUE(before == "Y" || before == "N") << before;
  d.caller.Send(" ");
  ASSERT_TRUE(WaitBothQuiet(d.caller, d.local));
  EXPECT_EQ(CallerCells(d.caller, 23, 14, 1), before == "Y" ? "N" : "Y");
  d.caller.Send(" " + kEsc);
  ASSERT_TRUE(WaitBothForText(d.caller, d.local, "Press Enter to Edit User's Flags"));
  EXPECT_EQ(CallerCells(d.caller, 23, 14, 1), " ");
  d.caller.Send(kEsc);
  ASSERT_TRUE(WaitBothForText(d.caller, d.local, "Save Changes?"));
  d.caller.Send("n");
  ASSERT_TRUE(WaitBothForText(d.caller, d.local, "Version"));
  d.caller.Send("q");
  EXPECT_EQ(d.local.WaitExit(), 0);
}

// Every text of John Smith's record holds a window title, a bell, a clear
// screen, and BS, CR and LF that would draw over the form.
TEST(CallerHints, RecordTextsReachNeitherTerminalAsCommands) {
  Door d("caller_hostile_texts");
  const std::string hostile = "<\x1b]0;x\x07\x1b[2J\b\r\n>";
  // The name as the caller's screen shows it, each control byte a "?" (split
  // so that no two question marks meet in a literal).
  const std::string shownToCaller = std::string("John<?]0;x?") + "?[2J?" + "?" + "?>";
  std::string users = d.bbs.Read("USERS.BBS");
  ASSERT_GE(users.size(), 3u * kUserRecordSize);
  auto* rec = reinterpret_cast<uint8_t*>(users.data()) + 2 * kUserRecordSize;
  UserRecord john;
  UserRecordDecode(rec, john);
  ASSERT_EQ(john.Name, "John Smith");
  john.Name = "John" + hostile;
  for (std::string* t : {&john.Handle, &john.Location, &john.Address1, &john.Address2, &john.Address3,
                         &john.Comment, &john.Forward, &john.DataPhone, &john.HomePhone}) {
    *t = hostile;
  }
  UserRecordEncode(john, rec);
  d.bbs.Write("USERS.BBS", users);
  ASSERT_TRUE(d.Start());

  // Picked from the list (row 3 of page 1), the form shown, then the list again.
  d.caller.Send("l");
  ASSERT_TRUE(WaitBothForText(d.caller, d.local, "Use LEFT And RIGHT To Scroll Pages"));
  d.caller.Send(kDown + kDown + "\r");
  ASSERT_TRUE(WaitBothForText(d.caller, d.local, "User's Full Name"));
  ASSERT_TRUE(WaitBothQuiet(d.caller, d.local));
  // Both screens show the form whole: every caption in its place, the frame's
  // right edge on every row, the texts' bytes as visible characters.
  const char* const captions[] = {"Name     : ", "Handle   : ", "Location : ", "Password : ", "Security : ",
                                  "Home #   : ", "Data #   : ", "Flags    : ", "Credit   : ", "Pending  : ",
                                  "Group    : ", "Sex      : ", "Protocol : ", "Forward  : ", "Address 1: ",
                                  "Address 2: ", "Address 3: ", "Comment  : "};
  for (const auto* screen : {&d.caller.Grid(), &d.local.Grid()}) {
    const bool isCaller = screen == &d.caller.Grid();
    SCOPED_TRACE(isCaller ? "caller" : "sysop");
    const std::string text = isCaller ? d.caller.ScreenText() : d.local.ScreenText();
    for (int i = 0; i < 18; ++i) {
      const std::string row = isCaller ? d.caller.Row(5 + i) : d.local.Row(5 + i);
      EXPECT_EQ(row.find(std::string("│ ") + captions[i]), 0u) << row << "\n" << text;
      EXPECT_NE(row.rfind("│"), 0u) << row;
    }
    EXPECT_NE(text.find("Leave The Editor"), std::string::npos) << text;
  }
  EXPECT_NE(d.caller.Row(5).find(shownToCaller), std::string::npos) << d.caller.Row(5);
  EXPECT_NE(d.local.Row(5).find("John<←]0;x•←[2J◘♪◙>"), std::string::npos) << d.local.Row(5);
  d.caller.Send(kEsc);
  ASSERT_TRUE(WaitBothForText(d.caller, d.local, "Exit Editor"));
  d.caller.Send("y");
  ASSERT_TRUE(WaitBothForText(d.caller, d.local, "Version"));
  ASSERT_TRUE(WaitBothQuiet(d.caller, d.local));
  d.caller.Send("l");
  ASSERT_TRUE(WaitBothForText(d.caller, d.local, "Use LEFT And RIGHT To Scroll Pages"));
  ASSERT_TRUE(WaitBothQuiet(d.caller, d.local));
  EXPECT_NE(d.caller.ScreenText().find(shownToCaller), std::string::npos) << d.caller.ScreenText();
  // (A key typed while a screen is drawn is taken by the drawing: one at a time.)
  d.caller.Send(kEsc);
  ASSERT_TRUE(WaitBothForText(d.caller, d.local, "Version"));
  ASSERT_TRUE(WaitBothQuiet(d.caller, d.local));
  d.caller.Send("q");
  EXPECT_EQ(d.local.WaitExit(), 0);

  // No command of the texts reached the caller, nor the sysop's terminal.
  for (const std::string* raw : {&d.caller.RawInput(), &d.local.RawOutput()}) {
    EXPECT_EQ(raw->find("\x1b]0;x"), std::string::npos);
    EXPECT_EQ(raw->find("<\x1b"), std::string::npos);
    EXPECT_EQ(raw->find('\x07'), std::string::npos);
  }
  // The record is as it was.
  EXPECT_TRUE(d.bbs.Read("USERS.BBS") == users);
}

}  // namespace
