// A caller whose terminal sends what ordinary terminals send: the cursor keys
// as ESC [ A..D and ESC O A..D, Backspace as DEL, Escape as a lone ESC. With
// nothing else (and the typing and the Enter and Space a walk needs) the caller
// opens a user, moves over the form, edits a field, walks the toggle screen and
// the user list, with the real tamlex binary; after every step the caller's
// terminal must show what the sysop's screen shows.
#include <gtest/gtest.h>

#include <algorithm>

#include "caller_line.h"


namespace {

const std::string kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C", kLeft = "\x1b[D";
const std::string kAppUp = "\x1bOA", kAppDown = "\x1bOB", kAppRight = "\x1bOC", kAppLeft = "\x1bOD";
const std::string kDel = "\x7f", kEsc = "\x1b";

std::string Times(const std::string& key, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += key;
  return s;
}

TEST(CallerKeys, ArrowKeysAndDelWalkTheEditorTheTogglesAndTheList) {
  DemoCopy bbs("caller_keys");
  const std::string usersBefore = bbs.Read("USERS.BBS");
  CallerLine caller;
  PtySession local;
  ASSERT_TRUE(caller.OpenPair());
  ASSERT_TRUE(StartDoor(local, bbs, "fd:" + std::to_string(caller.DoorFd()) + ",utf8"));
  caller.ReleaseDoorEnd();

  auto step = [&](const std::string& keys, const char* shows, std::initializer_list<CellArea> skip = {}) {
    SCOPED_TRACE(shows);
    if (!keys.empty()) caller.Send(keys);
    if (*shows) {
      ASSERT_TRUE(WaitBothForText(caller, local, shows))
          << "caller:\n" << caller.ScreenText() << "local:\n" << local.ScreenText();
    }
    ASSERT_TRUE(WaitBothQuiet(caller, local));
    EXPECT_EQ(CompareScreens(caller.Grid(), local.Grid(), 24, skip), "")
        << "caller:\n" << caller.ScreenText() << "local:\n" << local.ScreenText();
  };
  // The form's key hints differ by side: row 1, and the postcode and help keys on row 24.
  const CellArea helpHint{60, 1, 76, 1}, postcodeKey{33, 24, 36, 24}, helpKey{48, 24, 51, 24};

  step("", "Version");
  step("e", "Please Enter Name To Edit : ");
  // A typo rubbed out with DEL.
  step("John Smiht" + Times(kDel, 2) + "th", "John Smith");
  step("\r", "Birmingham", {helpHint, postcodeKey, helpKey});
  // The hints name keys an ordinary terminal has.
  EXPECT_NE(caller.Row(24).find("Cursor Keys Move     P PostCode     H Help  Esc Leave The Editor"),
            std::string::npos)
      << caller.Row(24);
  EXPECT_NE(caller.Row(1).find("Press H for Help"), std::string::npos) << caller.Row(1);
  // Down twice to the location; the old text rubbed out with DEL.
  step(kDown + kAppDown, "User's Location", {helpHint, postcodeKey, helpKey});
  step("\r" + Times(kDel, 10) + "Solihull\r", "Area You Sure y/N : ", {helpHint, postcodeKey, helpKey});
  step("y", "Solihull", {helpHint, postcodeKey, helpKey});
  // Right and left again, up and down, then down to the flags.
  step(kRight, "User's Screen Length", {helpHint, postcodeKey, helpKey});
  step(kAppLeft + kUp + kDown, "User's Location", {helpHint, postcodeKey, helpKey});
  step(Times(kDown, 5), "Press Enter to Edit User's Flags", {helpHint, postcodeKey, helpKey});
  step("\r", "Delete User When User-File Packed?");
  step(kDown + kAppRight + kLeft + kAppUp, "Delete User When User-File Packed?");
  step(" ", "");
  step(kEsc, "Solihull", {helpHint, postcodeKey, helpKey});
  step(kEsc, "Save Changes?", {helpHint, postcodeKey, helpKey});
  step("y", "Version");
  // The list: a page forward, a row down and back up, and the ninth user.
  step("l", "Use LEFT And RIGHT To Scroll Pages");
  step(kRight + kDown + kUp, "");
  step("\r", "Peter Taylor", {helpHint, postcodeKey, helpKey});
  step(kEsc, "Exit Editor", {helpHint, postcodeKey, helpKey});
  step("y", "Version");
  caller.Send("q");
  EXPECT_EQ(local.WaitExit(), 0);

  // John Smith's record holds the new location and the flipped first toggle;
  // every other byte of the file is as it was.
  const std::string expected = UsersWithJohnSmithEdited(usersBefore);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(bbs.Read("USERS.BBS") == expected);

  const std::string log = bbs.Read("TAMLEX.LOG");
  EXPECT_EQ(MissingInOrder(log,
                           {
                               " Tamlex Loads : John Smith's Record\r\n",
                               " Field : Location Changed From : \"Birmingham\"  To : \"Solihull\"\r\n",
                               " Field : Delete When Packed Changed From : \"N\"  To : \"Y\"\r\n",
                               " Changes to user SAVED\r\n",
                               " Tamlex Loads : Peter Taylor's Record\r\n",
                               " Tamlex Closes Down\r\n",
                           }),
            "")
      << log;
}

}  // namespace
