// The sysop at the PC edits records through the form: a free edit saved to
// USERS.BBS, a view-only run that must change nothing, and a run that asks
// for confirmation of every change.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>

#include "local_fixture.h"

namespace local_e2e {
namespace {

// Offsets in a record of the fields these tests edit.
constexpr size_t kLocation = 36, kLocationWidth = 25;
constexpr size_t kLastDateOnline = 425, kNumberOfCalls = 456, kSubDate = 905, kSex = 961;
constexpr int kJaneDoe = 2, kDavidJones = 7, kJohnSmith = 3;

TEST_F(LocalRun, FreeEditChangesExactlyTheEditedBytesAndLogsEachChange) {
  ASSERT_TRUE(LogOn("")) << s_.ScreenText();
  ASSERT_TRUE(OpenByName("david jones")) << s_.ScreenText();
  const std::string before = Record(original_, kDavidJones);
  ASSERT_EQ(FieldText(14, 5, 35), "David Jones");
  EXPECT_EQ(s_.ScreenText().find("View Access Only"), std::string::npos);

  // Field 3, the location: cleared and typed anew.
  Keys(kDown + kDown + kEnter + Times(kBackspace, 12) + "Port Talbot" + kEnter);
  EXPECT_EQ(FieldText(14, 7, 25), "Port Talbot");
  // Field 27, the number of calls: up to the name, right across.
  Keys(kUp + kUp + kRight + kEnter + Times(kBackspace, 8) + "1234" + kEnter);
  EXPECT_EQ(FieldText(71, 5, 7), "1234");
  // Field 36, the last date online: the editor puts in the dashes itself.
  Keys(Times(kDown, 9) + kEnter + Times(kBackspace, 10) + "250697" + kEnter);
  EXPECT_EQ(FieldText(71, 14, 8), "25-06-97");

  LeaveAndQuit("Save Changes?");

  std::string expected = original_;
  std::string rec = before;
  PutCounted(rec, kLocation, kLocationWidth, "Port Talbot");
  PutU32(rec, kNumberOfCalls, 1234);
  PutCounted(rec, kLastDateOnline, 8, "25-06-97");
  expected.replace((kDavidJones - 1) * kRecordSize, kRecordSize, rec);
  const std::string after = ReadFile(dir_ / "USERS.BBS");
  EXPECT_EQ(after.size(), expected.size());
  EXPECT_EQ(FirstDifference(after, expected), std::string::npos)
      << "first differing byte at file offset " << FirstDifference(after, expected);

  const std::vector<std::string> want = {
      " ALEX MORGAN Loaded Tamlex",
      " Tamlex Loads : David Jones's Record",
      ChangeEvent("Location", CountedAt(before, kLocation), "Port Talbot"),
      ChangeEvent("Number Of Calls", std::to_string(U32At(before, kNumberOfCalls) & 0xFFFFFF), "1234"),
      ChangeEvent("Last Date Online", CountedAt(before, kLastDateOnline), "25-06-97"),
      " Changes to user SAVED",
      " Tamlex Closes Down",
  };
  EXPECT_EQ(LogEvents(dir_ / "TAMLEX.LOG"), want);
}

TEST_F(LocalRun, SexCycleAndEmptyDateAreSavedInTheirFileForms) {
  ASSERT_TRUE(LogOn("")) << s_.ScreenText();
  ASSERT_TRUE(OpenByName("JANE DOE")) << s_.ScreenText();
  const std::string before = Record(original_, kJaneDoe);
  ASSERT_EQ(before[kSex], 2);
  ASSERT_EQ(CountedAt(before, kSubDate), "");
  // Field 12: Female becomes UnKown, which the file holds as 0.
  Keys(Times(kDown, 11) + kEnter);
  EXPECT_EQ(FieldText(14, 16, 6), "UnKown");
  // Field 37, the empty sub date: Enter at once gives the blank date.
  Keys(Times(kUp, 11) + kRight + Times(kDown, 10) + kEnter + kEnter);
  EXPECT_EQ(Cells(71, 15, 8), "  -  -  ");

  LeaveAndQuit("Save Changes?");
  std::string rec = before;
  rec[kSex] = 0;
  PutCounted(rec, kSubDate, 8, "  -  -  ");
  std::string expected = original_;
  expected.replace((kJaneDoe - 1) * kRecordSize, kRecordSize, rec);
  const std::string after = ReadFile(dir_ / "USERS.BBS");
  EXPECT_EQ(FirstDifference(after, expected), std::string::npos)
      << "first differing byte at file offset " << FirstDifference(after, expected);
  const std::vector<std::string> want = {
      " ALEX MORGAN Loaded Tamlex",
      " Tamlex Loads : Jane Doe's Record",
      ChangeEvent("Sex", "Female", "UnKown"),
      ChangeEvent("Sub Date", "", "  -  -  "),
      " Changes to user SAVED",
      " Tamlex Closes Down",
  };
  EXPECT_EQ(LogEvents(dir_ / "TAMLEX.LOG"), want);
}

TEST_F(LocalRun, ChangesNotSavedLeaveTheFileAlone) {
  ASSERT_TRUE(LogOn("")) << s_.ScreenText();
  ASSERT_TRUE(OpenByName("alex morgan")) << s_.ScreenText();
  const std::string old = CountedAt(Record(original_, 1), kLocation);
  Keys(kDown + kDown + kEnter + Times(kBackspace, 26) + "Frome" + kEnter);
  // Escape in the exit dialog goes back to the form and its editing.
  Keys(kEsc);
  ASSERT_NE(s_.ScreenText().find("Save Changes?"), std::string::npos) << s_.ScreenText();
  Keys(kEsc);
  EXPECT_EQ(s_.ScreenText().find("Save Changes?"), std::string::npos) << s_.ScreenText();
  EXPECT_EQ(FieldText(14, 7, 25), "Frome");
  Keys(kEsc);
  ASSERT_NE(s_.ScreenText().find("Save Changes?"), std::string::npos) << s_.ScreenText();
  s_.Send("n");
  ASSERT_TRUE(MainScreen()) << s_.ScreenText();
  s_.Send("q");
  EXPECT_EQ(s_.WaitExit(), 0);
  EXPECT_EQ(ReadFile(dir_ / "USERS.BBS"), original_);
  const std::vector<std::string> want = {
      " ALEX MORGAN Loaded Tamlex",
      " Tamlex Loads : Alex Morgan's Record",
      ChangeEvent("Location", old, "Frome"),
      " Tamlex has NOT saved changes",
      " Tamlex Closes Down",
  };
  EXPECT_EQ(LogEvents(dir_ / "TAMLEX.LOG"), want);
}

TEST_F(LocalRun, CallerInNoListOnlyViews) {
  ASSERT_TRUE(LogOn("john smith")) << s_.ScreenText();
  ASSERT_TRUE(OpenByName("Alex Morgan")) << s_.ScreenText();
  EXPECT_EQ(Cells(2, 1, 16), "View Access Only");
  const std::string form = Rows(4, 23);

  // Enter on the name, then letters: no editor takes them.
  Keys(kEnter + "zz" + kEnter);
  EXPECT_EQ(FieldText(14, 5, 35), "Alex Morgan");
  // Enter on the password opens no dialog; Enter on the sex does not cycle it.
  Keys(Times(kDown, 3) + kEnter);
  EXPECT_EQ(s_.ScreenText().find("Enter New Password"), std::string::npos) << s_.ScreenText();
  Keys(Times(kDown, 8) + kEnter);
  EXPECT_EQ(FieldText(14, 16, 6), "Male");
  EXPECT_TRUE(Rows(4, 23) == form) << s_.ScreenText();

  // The toggle screen opens, but Space, "-" and "X" change no toggle or flag.
  Keys(Times(kUp, 4) + kEnter);
  ASSERT_NE(s_.ScreenText().find("Delete User When User-File Packed?"), std::string::npos)
      << s_.ScreenText();
  EXPECT_EQ(Cells(2, 1, 16), "View Access Only");
  std::vector<std::string> rows;
  for (int r = 14; r <= 20; ++r) rows.push_back(s_.Row(r));
  std::string presses = " ";
  for (int item = 2; item <= 21; ++item) presses += kDown + " -X";
  Keys(presses);
  ASSERT_NE(s_.Row(12).find("'D' Flag Settings (Press Space To Toggle)"), std::string::npos) << s_.ScreenText();
  for (int r = 14; r <= 20; ++r) EXPECT_EQ(s_.Row(r), rows[static_cast<size_t>(r - 14)]) << "row " << r;
  Keys(kEsc);
  ASSERT_TRUE(s_.WaitForText("Press Enter to Edit User's Flags")) << s_.ScreenText();
  // Back on the form, and after the help screen and the postcode lookup, the
  // notice stays while the mode holds.
  EXPECT_EQ(Cells(2, 1, 16), "View Access Only") << "after the toggle screen";
  Keys(kF1);
  ASSERT_NE(s_.ScreenText().find("Press ANY key to return"), std::string::npos) << s_.ScreenText();
  Keys(" ");
  EXPECT_EQ(Cells(2, 1, 16), "View Access Only") << "after the help screen";
  Keys(kF5);
  ASSERT_NE(s_.ScreenText().find("Enter First Part"), std::string::npos) << s_.ScreenText();
  Keys(kEsc);
  EXPECT_EQ(Cells(2, 1, 16), "View Access Only") << "after the postcode lookup";

  // Nothing counts as changed: the exit dialog only asks whether to leave.
  LeaveAndQuit("Exit Editor");
  EXPECT_EQ(ReadFile(dir_ / "USERS.BBS"), original_);
  const std::vector<std::string> want = {
      " JOHN SMITH Loaded Tamlex",
      " Tamlex Loads : Alex Morgan's Record",
      " Tamlex Closes Down",
  };
  EXPECT_EQ(LogEvents(dir_ / "TAMLEX.LOG"), want);
}

TEST_F(LocalRun, ConfirmingCallerDecidesEachChangeInABox) {
  ASSERT_TRUE(LogOn("jane doe")) << s_.ScreenText();
  ASSERT_TRUE(OpenByName("john smith")) << s_.ScreenText();
  const std::string old = CountedAt(Record(original_, kJohnSmith), kLocation);
  ASSERT_EQ(FieldText(14, 7, 25), old);
  const std::string edit = kEnter + Times(kBackspace, 26) + "Solihull" + kEnter;

  Keys(kDown + kDown + edit);
  const std::string box = s_.ScreenText();
  EXPECT_NE(box.find("Change Location"), std::string::npos) << box;
  EXPECT_NE(s_.Row(13).find("From : " + old), std::string::npos) << box;
  EXPECT_NE(s_.Row(14).find("To   : Solihull"), std::string::npos) << box;
  EXPECT_NE(s_.Row(15).find("Area You Sure y/N : "), std::string::npos) << box;
  // Keys other than Y, N, Enter and Escape leave the box waiting.
  Keys("q");
  EXPECT_TRUE(s_.ScreenText() == box) << s_.ScreenText();
  Keys("n");
  EXPECT_EQ(s_.ScreenText().find("Area You Sure"), std::string::npos);
  EXPECT_EQ(FieldText(14, 7, 25), old);

  Keys(edit);
  ASSERT_NE(s_.ScreenText().find("Area You Sure y/N : "), std::string::npos) << s_.ScreenText();
  Keys("y");
  EXPECT_EQ(FieldText(14, 7, 25), "Solihull");

  LeaveAndQuit("Save Changes?");
  std::string expected = original_;
  std::string rec = Record(original_, kJohnSmith);
  PutCounted(rec, kLocation, kLocationWidth, "Solihull");
  expected.replace((kJohnSmith - 1) * kRecordSize, kRecordSize, rec);
  const std::string after = ReadFile(dir_ / "USERS.BBS");
  EXPECT_EQ(FirstDifference(after, expected), std::string::npos)
      << "first differing byte at file offset " << FirstDifference(after, expected);
  const std::vector<std::string> want = {
      " JANE DOE Loaded Tamlex",
      " Tamlex Loads : John Smith's Record",
      ChangeEvent("Location", old, "Solihull"),
      " Changes to user SAVED",
      " Tamlex Closes Down",
  };
  EXPECT_EQ(LogEvents(dir_ / "TAMLEX.LOG"), want);
}

// The disk is full when the sysop saves (a file size limit below David Jones's
// record plays it): the log never says SAVED but why the save failed, both the
// box and the run-time error tell the sysop, and USERS.BBS is as it was.
TEST_F(LocalRun, FailedSaveSaysSoAndEndsWithTheRunTimeError) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit full = before;
  full.rlim_cur = (kDavidJones - 1) * kRecordSize;
  // Past the limit a write fails with EFBIG instead of the signal ending the run.
  std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  const bool started = LogOn("");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  std::signal(SIGXFSZ, SIG_DFL);
  ASSERT_TRUE(started) << s_.ScreenText();
  ASSERT_TRUE(OpenByName("david jones")) << s_.ScreenText();
  const std::string location = CountedAt(Record(original_, kDavidJones), kLocation);
  Keys(kDown + kDown + kEnter + Times(kBackspace, 12) + "Port Talbot" + kEnter);
  Keys(kEsc);
  s_.Send("y");
  ASSERT_TRUE(s_.WaitForText("SAVE FAILED - the changes are NOT saved")) << s_.ScreenText();
  // The box's second line may still be on its way when the first is seen.
  EXPECT_TRUE(s_.WaitForText("Runtime error 101 (File too large)")) << s_.ScreenText();
  s_.Send(" ");
  EXPECT_EQ(s_.WaitExit(), 101);
  EXPECT_NE(s_.ScreenText().find("Runtime error 101"), std::string::npos) << s_.ScreenText();

  EXPECT_EQ(FirstDifference(ReadFile(dir_ / "USERS.BBS"), original_), std::string::npos);
  const std::vector<std::string> want = {
      " ALEX MORGAN Loaded Tamlex",
      " Tamlex Loads : David Jones's Record",
      ChangeEvent("Location", location, "Port Talbot"),
      " Changes to user NOT SAVED, the save failed : Runtime error 101 (File too large)",
  };
  EXPECT_EQ(LogEvents(dir_ / "TAMLEX.LOG"), want);
}

// The record is saved, but the log cannot take the line that says so (another
// program put a directory where the log was): both screens and the last words
// tell the sysop that the record was saved, the run-time error follows, and
// USERS.BBS holds the change.
TEST_F(LocalRun, SavedRecordWhoseLogLineFailsIsToldAsSaved) {
  ASSERT_TRUE(LogOn("")) << s_.ScreenText();
  ASSERT_TRUE(OpenByName("david jones")) << s_.ScreenText();
  Keys(kDown + kDown + kEnter + Times(kBackspace, 26) + "Port Talbot" + kEnter);
  Keys(kEsc);
  ASSERT_NE(s_.ScreenText().find("Save Changes?"), std::string::npos) << s_.ScreenText();
  fs::remove(dir_ / "TAMLEX.LOG");
  fs::create_directory(dir_ / "TAMLEX.LOG");
  s_.Send("y");
  ASSERT_TRUE(s_.WaitForText("The changes ARE SAVED in the user file")) << s_.ScreenText();
  EXPECT_TRUE(s_.WaitForText("but the activity log could not be written")) << s_.ScreenText();
  s_.Send(" ");
  EXPECT_EQ(s_.WaitExit(), 5);
  std::string shown = s_.ScreenText();
  shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
  EXPECT_NE(shown.find("were SAVED in the user file"), std::string::npos) << s_.ScreenText();
  EXPECT_NE(shown.find("Runtime error 5"), std::string::npos) << s_.ScreenText();
  EXPECT_EQ(CountedAt(Record(ReadFile(dir_ / "USERS.BBS"), kDavidJones), kLocation), "Port Talbot");
}

}  // namespace
}  // namespace local_e2e
