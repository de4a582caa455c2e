// The application shell: configuration record, /Z, host configuration path,
// access mode and the activity log.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "door/console/console.h"
#include "door/console/display.h"
#include "door/dropfile/session.h"
#include "platform/dos/program.h"
#include "platform/local/keyboard.h"
#include "platform/local/screen.h"
#include "support/test_support.h"
#include "app/app_testing.h"
#include "door/console/console_testing.h"
#include "door/dropfile/session_testing.h"
#include "editor/editor_testing.h"
#include "platform/local/screen_testing.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::formats;
using namespace tamlex::dropfile;
using namespace tamlex::console;
using namespace tamlex::app;

namespace fs = std::filesystem;

namespace {

// Exercises the application shell through its global state: a test sets configuration and session
// fields, calls a shell function and compares the resulting fields, screen text or log bytes. The
// fixture clears that state and makes a private, empty directory current, so relative names such
// as tamlex.log and TAMLEX.CFG resolve there. Tests that loop over a table reset or overwrite
// whatever an earlier row could leave behind. Where whole log lines are compared the clock is
// fixed first, and where a resource limit or two writers are needed the work runs in forked
// children, which report back through their exit status and the log file.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    SessionState().localMode = true;
    // The process id and the test name together keep tests that run in parallel processes out of
    // each other's files.
    dir_ = fs::temp_directory_path() / ("tamlex_app_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The old directory must be noted before the change, since TearDown returns to it.
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leaves the directory before deleting it, because it is still the current one here.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static std::string ReadAll(const fs::path& p) {
    // Binary mode keeps the CR LF pairs that the log tests compare. A file that cannot be opened
    // reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_, old_;
};

// The switch letter counts in either case, but only directly after a slash: "-Zc:\x" and "/Bz"
// give nothing. The directory gets a closing backslash unless it has one, and a second switch
// extends the first: "/Zc:\a" then "/Zb" gives c:\a\b\.
TEST_F(AppTest, ProgramDirFromZSwitches) {
  struct Case {
    std::vector<std::string> params;
    std::string dir;
  } cases[] = {
      {{}, ""},
      {{"/Zc:\\door"}, "c:\\door\\"},
      {{"/Zc:\\door\\"}, "c:\\door\\"},
      {{"/zc:\\door"}, "c:\\door\\"},
      {{"/Z"}, "\\"},
      {{"/L", "/Zc:\\a", "x", "/Zb"}, "c:\\a\\b\\"},
      {{"Z", "-Zc:\\x", "/Bz"}, ""},
  };
  for (const Case& c : cases) {
    // Switches add up within a row, and the last row expects an empty directory straight after one
    // that ended as c:\a\b\, so each row has to start clean.
    AppReset();
    ParamsSet(c.params);
    ParseProgramDir();
    EXPECT_EQ(AppMutable().programDir, c.dir) << (c.params.empty() ? "" : c.params[0]);
  }
}

// Only a short file is refused: kConfigSize - 1 bytes and 0 bytes fail, while a file with 89 bytes
// too many still loads.
TEST_F(AppTest, ConfigurationOfWrongSizeIsRefused) {
  struct Case {
    int size;
    bool loads;
  } cases[] = {{kConfigSize, true}, {kConfigSize - 1, false}, {0, false}, {kConfigSize + 89, true}};
  for (const Case& c : cases) {
    {
      // The inner block closes the stream, so all bytes are in the file before LoadProgramConfig
      // opens it. Truncating keeps a longer file of the row before from deciding the result.
      std::ofstream out("TAMLEX.CFG", std::ios::binary | std::ios::trunc);
      std::string bytes(c.size, '\0');
      out.write(bytes.data(), bytes.size());
    }
    EXPECT_EQ(LoadProgramConfig(), c.loads) << c.size;
  }
  // The last row loaded successfully, so the false that follows can only come from the file being
  // gone.
  fs::remove("TAMLEX.CFG");
  EXPECT_FALSE(LoadProgramConfig());
}

// The file name is joined with a backslash, which is added only when RA does not end in one. An
// empty RA therefore gives "\Config.RA", forward slashes stay as they are, and a long directory is
// not cut.
TEST_F(AppTest, HostConfigPath) {
  struct Case {
    const char* ra;
    std::string path;
  } cases[] = {
      {"C:\\HOST", "C:\\HOST\\Config.RA"},
      {"C:\\HOST\\", "C:\\HOST\\Config.RA"},
      {"", "\\Config.RA"},
      {"/srv/bbs/ra", "/srv/bbs/ra\\Config.RA"},
      {"C:\\A\\VERY\\LONG\\DIRECTORY\\NAME\\FOR\\THE\\HOST", "C:\\A\\VERY\\LONG\\DIRECTORY\\NAME\\FOR\\THE\\HOST\\Config.RA"},
  };
  for (const Case& c : cases) {
    EnvOverride("RA", c.ra);
    EXPECT_EQ(HostConfigPath(), c.path) << c.ra;
  }
}

TEST_F(AppTest, HostConfigByteAndMissingFile) {
  std::vector<char> host(1600, 0);
  // Every other byte is zero, so a 6 in MinPasswordLength shows that it was read from offset 1539,
  // counted from 0.
  host[1539] = 6;
  {
    std::ofstream out(dir_ / "config.ra", std::ios::binary);
    out.write(host.data(), host.size());
  }
  EnvOverride("RA", dir_.string());
  ReadHostConfig();
  EXPECT_EQ(AppMutable().MinPasswordLength, 6);
  EXPECT_FALSE(ConsoleMutable().stopFlag);

  // An unreadable host configuration does not halt the program at once: it sets stopFlag and
  // leaves a message on the screen.
  EnvOverride("RA", (dir_ / "nowhere").string());
  ReadHostConfig();
  EXPECT_TRUE(ConsoleMutable().stopFlag);
  EXPECT_EQ(ScreenRowText(5).substr(9, 25), "ERROR RA Variable Not Set");
  // The cells count from 0, so [4][9] is row 5, column 10, where the message begins. The low four
  // bits of the attribute are the foreground, and 12 is light red.
  EXPECT_EQ(ScreenMutable().cells[4][9].attr & 0x0F, 12);
}

// There are three outcomes: full edit (false, false), confirm each change (false, true) and view
// only (true, true). A level above the full one gains nothing: 101 against 100 is view only. Zero
// levels and blank names match nobody, or a caller without a name would match the unused list
// entries. The last row has matching levels of 255 but decides by names, so it stays view only.
TEST_F(AppTest, AccessModeTable) {
  struct Case {
    bool bySecurity;
    uint16_t full, confirm, level;
    const char* fullName;
    const char* confirmName;
    const char* first;
    const char* last;
    bool viewOnly, confirmEach;
  } cases[] = {
      // By level: equality only; the full level decides when both match.
      {true, 100, 50, 50, "", "", "A", "B", false, true},
      {true, 100, 50, 100, "", "", "A", "B", false, false},
      {true, 100, 100, 100, "", "", "A", "B", false, false},
      {true, 100, 50, 101, "", "", "A", "B", true, true},
      {true, 0, 0, 0, "", "", "A", "B", true, true},
      {true, 0, 0, 255, "", "", "A", "B", true, true},
      // By names: case-blind; the confirm list decides when both match.
      {false, 0, 0, 0, "alex morgan", "", "ALEX", "MORGAN", false, false},
      {false, 0, 0, 0, "", "Jane Doe", "JANE", "DOE", false, true},
      {false, 0, 0, 0, "Jane Doe", "jane doe", "JANE", "DOE", false, true},
      {false, 0, 0, 0, "Jane Doe ", "", "JANE", "DOE", true, true},
      {false, 0, 0, 0, "", "", "", "", true, true},
      {false, 0, 0, 0, "", "", "  ", "  ", true, true},
      {false, 255, 255, 255, "", "", "A", "B", true, true},
  };
  for (const Case& c : cases) {
    AppReset();
    AppMutable().config.AccessBySecurity = c.bySecurity;
    AppMutable().config.FullEditSecurity = c.full;
    AppMutable().config.ConfirmEditSecurity = c.confirm;
    // The names go into entries 3 and 9, so the rows pass only if the lists are searched beyond
    // their first entry.
    AppMutable().config.FullEditNames[3] = c.fullName;
    AppMutable().config.ConfirmEditNames[9] = c.confirmName;
    SessionState().securityLevel = c.level;
    SessionState().callerFirstName = c.first;
    SessionState().callerLastName = c.last;
    DecideAccessMode();
    EXPECT_EQ(AppMutable().ViewOnly, c.viewOnly) << c.first << " " << c.last << " level " << c.level;
    EXPECT_EQ(AppMutable().ConfirmEachChange, c.confirmEach) << c.first << " " << c.last << " level " << c.level;
  }
}

TEST_F(AppTest, LogLinesAndTimestamp) {
  // The fields run from year to second. The year does not appear in the log, and single digits are
  // padded: 9, 5, 3 becomes 09:05:03.
  ClockFix({1997, 1, 1, 9, 5, 3});
  AppMutable().config.LogEnabled = true;
  AppMutable().config.LogFile = "logs\\Tamlex.log";
  fs::create_directories(dir_ / "logs");
  SessionState().callerFirstName = "JOHN";
  SessionState().callerLastName = "SMITH";
  EXPECT_EQ(LogTimestamp(), "> 01-Jan 09:05:03");
  LogLoad();
  // Moving the clock after the first line shows that each line takes the time of its own writing,
  // not that of the program's start.
  ClockFix({1997, 12, 24, 23, 59, 59});
  LogRecordOpened("Ann Bohnert");
  LogFieldChange("Location", "", "Leeds");
  LogSaved();
  LogNotSaved();
  LogSaveFailed("Runtime error 101 (No space left on device)");
  LogPasswordChanged();
  LogSysopHangup();
  LogClose();
  EXPECT_EQ(ReadAll(dir_ / "logs" / "Tamlex.log"),
            "> 01-Jan 09:05:03 JOHN SMITH Loaded Tamlex\r\n"
            "> 24-Dec 23:59:59 Tamlex Loads : Ann Bohnert's Record\r\n"
            "> 24-Dec 23:59:59 Field : Location Changed From : \"\"  To : \"Leeds\"\r\n"
            "> 24-Dec 23:59:59 Changes to user SAVED\r\n"
            "> 24-Dec 23:59:59 Tamlex has NOT saved changes\r\n"
            "> 24-Dec 23:59:59 Changes to user NOT SAVED, the save failed : Runtime error 101 (No space left on device)\r\n"
            "> 24-Dec 23:59:59 Field : Password Changed\r\n"
            "> 24-Dec 23:59:59 Sysop Hung Up On Caller\r\n"
            "> 24-Dec 23:59:59 Tamlex Closes Down\r\n");
}

// A session that ends without the main prompt's Q gets a closing line that
// says how it ended, and one that says the open record's edits were lost.
TEST_F(AppTest, SessionsEndingByTheLineOrTheSysopGetAClosingLine) {
  struct Case {
    const char* name;
    bool local, sysop;
    int signal;             // 0: the caller's line went away
    bool editing, changed;  // a record is open in the editor / with accepted edits
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"line lost at the prompt", false, false, 0, false, false, {" Carrier Dropped, returning to BBS"}},
      {"SIGHUP from the BBS", false, false, SIGHUP, false, false, {" Carrier Dropped (SIGHUP), returning to BBS"}},
      {"SIGTERM from the BBS", false, false, SIGTERM, false, false,
       {" Carrier Dropped (SIGTERM), returning to BBS"}},
      {"line lost with unsaved edits", false, false, 0, true, true,
       {" Tamlex has NOT saved changes", " Carrier Dropped, returning to BBS"}},
      {"line lost in an unchanged record", false, false, 0, true, false, {" Carrier Dropped, returning to BBS"}},
      {"local session's terminal closed", true, false, SIGHUP, false, false,
       {" Local Session Ended (SIGHUP), returning to BBS"}},
      {"sysop hangs up", false, true, 0, false, false, {" Sysop Hung Up On Caller"}},
      {"sysop hangs up on unsaved edits", false, true, 0, true, true,
       {" Tamlex has NOT saved changes", " Sysop Hung Up On Caller"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Session, editor and signal state must all go between rows: the row after SIGTERM expects a
    // closing line that names no signal.
    ResetAll();
    SessionState().localMode = c.local;
    ClockFix({1997, 2, 3, 4, 5, 6});
    AppMutable().config.LogEnabled = true;
    AppMutable().config.LogFile = "tamlex.log";
    // The log is appended to, so the lines of the row before would otherwise come first.
    fs::remove(dir_ / "tamlex.log");
    LogLoad();
    if (c.signal != 0) {
      // The handlers must be in place before the raise, as the default action of SIGHUP and
      // SIGTERM would end the test program itself.
      ProgramInstallSignalHandlers();
      raise(c.signal);
    }
    // An editor that is not done has a record open. The line about unsaved changes is expected
    // only when that record also has accepted edits.
    tamlex::editor::EditorMutable().done = !c.editing;
    tamlex::editor::EditorMutable().changed = c.changed;
    if (c.sysop) {
      LogSysopHangup();
    } else {
      LogCarrierDropped();
    }
    // The caller has no name here, so the spaces around the empty first and last names leave three
    // in a row before "Loaded".
    std::string want = "> 03-Feb 04:05:06   Loaded Tamlex\r\n";
    for (const std::string& line : c.lines) want += "> 03-Feb 04:05:06" + line + "\r\n";
    EXPECT_EQ(ReadAll(dir_ / "tamlex.log"), want);
  }
}

TEST_F(AppTest, LogAppendsToAnExistingFile) {
  ClockFix({1997, 3, 10, 12, 0, 0});
  {
    // The existing file is in capitals while the configuration names it in lower case. The new
    // line must land in this file, not in a second one beside it.
    std::ofstream out(dir_ / "TAMLEX.LOG", std::ios::binary);
    out << "earlier\r\n";
  }
  AppMutable().config.LogEnabled = true;
  AppMutable().config.LogFile = "tamlex.log";
  LogLoad();
  EXPECT_EQ(ReadAll(dir_ / "TAMLEX.LOG"), "earlier\r\n> 10-Mar 12:00:00   Loaded Tamlex\r\n");
}

TEST_F(AppTest, LogDisabledTouchesNothing) {
  AppMutable().config.LogEnabled = false;
  AppMutable().config.LogFile = "tamlex.log";
  LogLoad();
  LogRecordOpened("X");
  LogClose();
  EXPECT_FALSE(fs::exists(dir_ / "tamlex.log"));
}

TEST_F(AppTest, LogThatCannotBeCreatedStopsTheProgram) {
  AppMutable().config.LogEnabled = true;
  AppMutable().config.LogFile = "missing\\dir\\tamlex.log";
  // RunUntilHalt gives the code the program halted with; 3 is the DOS error for a path that was
  // not found.
  EXPECT_EQ(RunUntilHalt([] { LogLoad(); }), 3);
}

// Names from DOOR.SYS or USERS.BBS may hold terminal controls; the sysop reads
// the log in a terminal, so control bytes are written as caret pairs, and the
// C1 controls that are no CP437 letter as M- pairs.
TEST_F(AppTest, LogWritesControlBytesVisibly) {
  ClockFix({1997, 5, 6, 7, 8, 9});
  AppMutable().config.LogEnabled = true;
  AppMutable().config.LogFile = "tamlex.log";
  SessionState().callerFirstName = "JANE\x1b]2;PWNED\x07";
  SessionState().callerLastName = "DOE";
  LogLoad();
  // A control byte is shown as a caret and the character 64 away: 1Bh becomes ^[ and 7Fh becomes
  // ^?. For 9Bh, 80h is taken off first, which gives M-^[. A caret in the text is not escaped. The
  // string holding a NUL needs its length of 14 spelled out, or it would end at the NUL, and the
  // literals after \x9b and \x9d are split so that the digit 2 is not read as part of the hex
  // escape.
  struct {
    std::string text, logged;
  } cases[] = {
      {"Plain Name", "Plain Name"},
      {"A\x1b[2JB", "A^[[2JB"},
      {std::string("nul\0cr\rlf\ntab\t", 14), "nul^@cr^Mlf^Jtab^I"},
      {"del\x7f us\x1f", "del^? us^_"},
      {"\x8e\x99\xe1 \xff\x80\x9a", "\x8e\x99\xe1 \xff\x80\x9a"},  // CP437 letters stay
      // The five C1 controls that are no letter: CSI, ST, OSC, PM, APC.
      {"\x9b" "2J \x9c \x9d" "2;x \x9e \x9f", "M-^[2J M-^\\ M-^]2;x M-^^ M-^_"},
      {"caret ^ stays", "caret ^ stays"},
  };
  std::string expected = "> 06-May 07:08:09 JANE^[]2;PWNED^G DOE Loaded Tamlex\r\n";
  for (const auto& c : cases) {
    LogRecordOpened(c.text);
    // The same text also goes in as a field's old value, so both kinds of line are checked for the
    // conversion.
    LogFieldChange("Location", c.text, "x");
    expected += "> 06-May 07:08:09 Tamlex Loads : " + c.logged + "'s Record\r\n";
    expected += "> 06-May 07:08:09 Field : Location Changed From : \"" + c.logged + "\"  To : \"x\"\r\n";
  }
  EXPECT_EQ(ReadAll(dir_ / "tamlex.log"), expected);
}

// Runs fn in a child process and returns its wait status; the child ends with
// the code the program halted with.
template <typename Fn>
int InChild(Fn&& fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int code = RunUntilHalt(fn);
    // _exit skips the exit handlers and stream flushing that the child inherited from the test
    // program, so buffered output is not printed twice. A negative code, meaning that fn returned
    // without a halt, becomes 0.
    _exit(code < 0 ? 0 : code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A line that does not fit under the file-size limit (a full disk plays the
// same) is a run-time error and leaves the log as it was: a line that would
// have been cut part way is taken back, so the next node's line starts on a
// line of its own.
TEST_F(AppTest, LogPastTheFileSizeLimitIsARunTimeErrorAndLeavesNoFragment) {
  // The shortest load line, with no caller name, is 35 bytes including CR LF, so none of these
  // sizes has room for it: 0 lets nothing in, while 7 and 30 would cut it part way.
  for (size_t room : {0u, 7u, 30u}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    // The filler and its CR LF come to 4096 - room bytes: for 7 that is 4087 + 2 = 4089, which
    // leaves 7 below the limit.
    const std::string before = std::string(4096 - room - 2, 'x') + "\r\n";
    {
      std::ofstream out(dir_ / "tamlex.log", std::ios::binary | std::ios::trunc);
      out << before;
    }
    AppMutable().config.LogEnabled = true;
    AppMutable().config.LogFile = "tamlex.log";
    const int status = InChild([] {
      // Writing past the limit raises SIGXFSZ, which by default ends the process, so the handlers
      // go in before the limit is set. The WIFSIGNALED check below reports a child that died of
      // it.
      ProgramInstallSignalHandlers();
      const rlimit limit{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
      LogLoad();
    });
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    EXPECT_EQ(ReadAll(dir_ / "tamlex.log"), before);
    // The limit applied to the child alone, so the parent can now log normally and its line must
    // follow the old contents directly.
    ClockFix({1997, 1, 2, 3, 4, 5});
    LogLoad();
    EXPECT_EQ(ReadAll(dir_ / "tamlex.log"), before + "> 02-Jan 03:04:05   Loaded Tamlex\r\n");
  }
}

// The record is on disk when the SAVED line cannot be written: both screens
// and the last words say the changes were saved, then the run-time error
// stops the program.
TEST_F(AppTest, SavedLineThatCannotBeWrittenSaysTheRecordWasSaved) {
  AppMutable().config.LogEnabled = true;
  AppMutable().config.LogFile = "tamlex.log";
  LogLoad();
  // The first line was written normally. Putting a directory in the file's place makes only the
  // later SAVED line fail, with error 5, access denied.
  fs::remove(dir_ / "tamlex.log");
  fs::create_directory(dir_ / "tamlex.log");  // cannot be opened for appending
  KeyboardScript(" ");
  EXPECT_EQ(RunUntilHalt([] { LogSaved(); }), 5);
  std::string screen;
  for (int row = 1; row <= 24; ++row) screen += ScreenRowText(row) + "\n";
  EXPECT_NE(screen.find("The changes ARE SAVED in the user file"), std::string::npos) << screen;
  EXPECT_NE(screen.find("but the activity log could not be written"), std::string::npos) << screen;
  const auto& words = ProgramLastWordsList();
  // The entries are counted back from the end. With fewer than three, the unsigned subtraction
  // would wrap and index far outside the list, so this check has to stop the test.
  ASSERT_GE(words.size(), 3u);
  EXPECT_NE(words[words.size() - 3].find("were SAVED in the user file"), std::string::npos) << words[0];
  EXPECT_EQ(words[words.size() - 2], "Runtime error 5");
}

// Two nodes logging at the same moment: every line of both is in the file whole.
TEST_F(AppTest, TwoProcessesLoggingAtOnceLoseNoLine) {
  constexpr int kLines = 3000;
  AppMutable().config.LogEnabled = true;
  AppMutable().config.LogFile = "tamlex.log";
  {
    // Creates the empty log before the forks, so both children append to an existing file and
    // neither has to create it.
    std::ofstream out(dir_ / "tamlex.log", std::ios::binary);
  }
  pid_t pids[2];
  for (int node = 0; node < 2; ++node) {
    pids[node] = fork();
    if (pids[node] == 0) {
      const int code = RunUntilHalt([node] {
        SessionState().callerFirstName = "NODE";
        SessionState().callerLastName = std::to_string(node);
        LogLoad();
        for (int i = 0; i < kLines; ++i) LogRecordOpened("Node " + std::to_string(node) + " user " + std::to_string(i));
      });
      _exit(code < 0 ? 0 : code);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::istringstream log(ReadAll(dir_ / "tamlex.log"));
  int seen[2] = {0, 0};
  int lines = 0;
  for (std::string line; std::getline(log, line); ++lines) {
    ASSERT_FALSE(line.empty());
    // getline removes the LF only, so a whole line still ends in CR. A line torn by the other
    // process would be empty or lack it.
    ASSERT_EQ(line.back(), '\r') << line;
    for (int node = 0; node < 2; ++node) {
      // seen[node] is also the next user number expected from that node. The two nodes may
      // interleave freely, but if user 17 of node 0 were missing, seen[0] would stay at 17 and
      // fail the count below.
      const std::string mine = " Tamlex Loads : Node " + std::to_string(node) + " user " + std::to_string(seen[node]) + "'s Record\r";
      if (line.size() > mine.size() && line.compare(line.size() - mine.size(), mine.size(), mine) == 0) ++seen[node];
    }
  }
  EXPECT_EQ(seen[0], kLines);
  EXPECT_EQ(seen[1], kLines);
  // The two extra lines are the load lines, one from each child: 2 * 3000 + 2 = 6002.
  EXPECT_EQ(lines, 2 * kLines + 2);
}

}  // namespace
