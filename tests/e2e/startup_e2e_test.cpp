// The real tamlex and tamlex-setup binaries, run as a sysop would run them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pty_session.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs a command line, returns its exit code and standard output.
int RunCommand(const std::string& cmd, std::string& out) {
  out.clear();
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

size_t CountLines(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// A private copy of the demo BBS for one test.
class DemoBbs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tamlex_e2e_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::copy(BinaryPath("demo-pristine"), dir_, fs::copy_options::recursive);
    fs::remove(dir_ / "TAMLEX.LOG");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::map<std::string, std::string> Env() const { return {{"RA", dir_.string()}}; }
  fs::path dir_;
};

TEST(TamlexCommandLine, HelpListsSwitchesAndEnvironment) {
  std::string out;
  ASSERT_EQ(RunCommand(BinaryPath("tamlex") + " --help", out), 0);
  for (const char* s : {"/Z", "/L", "/F", "/H", "/P", "/B", "/M", "/R", "/V", "/W", "RA", "TAMLEX_COM1",
                        "TAMLEX_DRIVE_C", "TAMLEX_LOCAL_TTY", "TAMLEX_CHARSET", "cp437", "TAMLEX_STALL_SECONDS", "Alt-H", "DOOR32.SYS",
                        "caller's line is stdio", "Escape", "COM1 to COM4"})
    EXPECT_NE(out.find(s), std::string::npos) << s;
}

// --version and -h answer and end; a parameter that is no switch is named on
// standard error (with its control bytes made visible) and the run goes on as
// without it.
TEST(TamlexCommandLine, VersionHelpAndUnknownSwitches) {
  struct Case {
    std::string cmd;
    int code;
    std::vector<std::string> says;
  };
  const std::string tamlex = BinaryPath("tamlex"), setup = BinaryPath("tamlex-setup");
  const Case kCases[] = {
      {tamlex + " --version", 0, {"tamlex (Tamlex) 1.0\n"}},
      {tamlex + " /L --version", 0, {"tamlex (Tamlex) 1.0\n"}},
      {tamlex + " -h", 0, {"Usage: tamlex", "--version"}},
      {setup + " --version", 0, {"tamlex-setup (Tamlex) 1.0\n"}},
      {setup + " -h", 0, {"Usage: tamlex-setup", "--version"}},
      {setup + " --verbose x.cfg", 2, {"unknown switch \"--verbose\"", "tamlex-setup --help"}},
  };
  for (const Case& c : kCases) {
    std::string out;
    EXPECT_EQ(RunCommand(c.cmd, out), c.code) << c.cmd;
    for (const std::string& s : c.says) EXPECT_NE(out.find(s), std::string::npos) << c.cmd << ": " << out;
  }
  // The run goes on past the unknown switches: without a configuration it ends
  // as it always does.
  fs::path empty = fs::temp_directory_path() / ("tamlex_switch_" + std::to_string(getpid()));
  fs::create_directories(empty);
  std::string out;
  const int code = RunCommand(
      "cd " + empty.string() + " && " + tamlex + " /L /Q -x \"$(printf '/\\033]2;T\\007')\" </dev/null", out);
  fs::remove_all(empty);
  EXPECT_EQ(code, 1);
  for (const char* s : {"Tamlex: unknown switch \"/Q\" is ignored", "Tamlex: unknown switch \"-x\" is ignored",
                        "Tamlex: unknown switch \"/^[]2;T^G\" is ignored",
                        "There Is A Problem With Tamlex.CFG Try Running SETUP.EXE again"})
    EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
  EXPECT_EQ(out.find("\x1b"), std::string::npos) << out;
  EXPECT_EQ(out.find("/L\""), std::string::npos) << out;
}

TEST(TamlexCommandLine, MissingConfigurationEndsWithCodeOne) {
  fs::path empty = fs::temp_directory_path() / ("tamlex_nocfg_" + std::to_string(getpid()));
  fs::create_directories(empty);
  std::string out;
  int code = RunCommand("cd " + empty.string() + " && " + BinaryPath("tamlex") + " /L </dev/null", out);
  fs::remove_all(empty);
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("There Is A Problem With Tamlex.CFG Try Running SETUP.EXE again"), std::string::npos);
}

TEST_F(DemoBbs, LocalLogonReachesTheMainPromptAndQuits) {
  PtySession s;
  ASSERT_TRUE(s.Start(BinaryPath("tamlex"), {"/L"}, dir_.string(), Env()));
  ASSERT_TRUE(s.WaitForText("Local Logon")) << s.ScreenText();
  EXPECT_TRUE(s.WaitForText("Please enter your name below (or leave blank for Alex Morgan):"));
  EXPECT_NE(s.ScreenText().find("┌───────────────────────────────┐"), std::string::npos);
  s.Send("alex morgan\r");
  ASSERT_TRUE(s.WaitForText("Version")) << s.ScreenText();
  ASSERT_TRUE(s.WaitQuiet());
  EXPECT_EQ(s.Grid().Row(2).substr(2, 7), U"Version");
  EXPECT_EQ(s.Grid().Row(3).substr(4, 3), U"1.0");
  // The cursor waits right after the prompt's "»" and its blank.
  EXPECT_EQ(s.Grid().Row(20).substr(24, 14), U"Your Choice » ");
  EXPECT_EQ(s.Grid().CursorRow(), 20);
  EXPECT_EQ(s.Grid().CursorCol(), 39);
  // X redraws the main screen; the terminal is brought up to date when the
  // door waits again, and the same screen drawn again changes no cell, so
  // next to nothing is sent. A key pressed while a screen is drawn is taken
  // by the display, so the next key waits for the redraw to end.
  size_t before = s.RawOutput().size();
  s.Send("x");
  ASSERT_TRUE(s.WaitQuiet());
  EXPECT_LT(s.RawOutput().size(), before + 100);
  EXPECT_EQ(s.Grid().Row(2).substr(2, 7), U"Version");
  s.Send("q");
  EXPECT_EQ(s.WaitExit(), 0);
  // ncurses gave the terminal back: the alternate screen was left at the end.
  EXPECT_NE(s.RawOutput().rfind("\x1b[?1049l"), std::string::npos);
  std::string log = ReadAll(dir_ / "TAMLEX.LOG");
  EXPECT_EQ(CountLines(log), 2u) << log;
  EXPECT_NE(log.find(" ALEX MORGAN Loaded Tamlex\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" Tamlex Closes Down\r\n"), std::string::npos) << log;
}

// No terminal at all: a local logon could never be answered, so it ends at once
// saying why instead of waiting for keys that cannot come.
TEST_F(DemoBbs, LocalLogonWithoutATerminalEndsSayingWhy) {
  std::string out;
  const int code = RunCommand("cd " + dir_.string() + " && RA=" + dir_.string() + " " + BinaryPath("tamlex") +
                                  " /L </dev/null",
                              out);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out,
            "Tamlex: a local session needs the sysop's screen and keyboard: standard output is not a terminal "
            "(it needs a terminal of at least 80x24 cells that can place the cursor)\n");
  EXPECT_FALSE(fs::exists(dir_ / "TAMLEX.LOG"));
}

TEST_F(DemoBbs, ClosedTerminalEndsTheRunInOrder) {
  PtySession s;
  ASSERT_TRUE(s.Start(BinaryPath("tamlex"), {"/L"}, dir_.string(), Env()));
  ASSERT_TRUE(s.WaitForText("Local Logon"));
  s.Send("\r");
  ASSERT_TRUE(s.WaitForText("Version"));
  ASSERT_TRUE(s.WaitQuiet());
  EXPECT_EQ(s.HangUpAndWait(), 0);
  // Not a normal end: the log's closing line says how it ended.
  std::string log = ReadAll(dir_ / "TAMLEX.LOG");
  EXPECT_EQ(CountLines(log), 2u) << log;
  EXPECT_NE(log.find(" Local Session Ended (SIGHUP), returning to BBS\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Tamlex Closes Down"), std::string::npos) << log;
}

// Without Screen.dat the main prompt shows the missing line, and nothing is
// written over it; Q still ends the run, and the sysop is told where the door
// looked for the file.
TEST_F(DemoBbs, MissingScreenFileStaysReadableAndNamesTheDirectory) {
  fs::remove(dir_ / "Screen.dat");
  PtySession s;
  s.ModelAltScreen();
  ASSERT_TRUE(s.Start(BinaryPath("tamlex"), {"/L"}, dir_.string(), Env()));
  ASSERT_TRUE(s.WaitForText("Local Logon"));
  s.Send("\r");
  const std::string line = "File Screen.dat missing - please inform sysop";
  ASSERT_TRUE(s.WaitForText(line)) << s.ScreenText();
  ASSERT_TRUE(s.WaitQuiet());
  int row = 0;
  for (int r = 1; r <= 24 && row == 0; ++r)
    if (s.Row(r).find(line) != std::string::npos) row = r;
  ASSERT_NE(row, 0) << s.ScreenText();
  EXPECT_EQ(s.Row(row).substr(0, line.size()), line);
  EXPECT_EQ(s.ScreenText().find("Version"), std::string::npos) << s.ScreenText();
  EXPECT_EQ(s.ScreenText().find("1.0"), std::string::npos) << s.ScreenText();
  s.Send("q");
  EXPECT_EQ(s.WaitExit(), 0);
  const std::string words = "Tamlex: Screen.dat is missing: looked for it in " + fs::canonical(dir_).string();
  std::string shown = s.ScreenText();  // rows of 80 cells: the line runs on across the row end
  shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
  EXPECT_NE(shown.find(words), std::string::npos) << s.ScreenText();
}

TEST_F(DemoBbs, ClosedTerminalAtTheLogonPromptEndsTheRun) {
  PtySession s;
  ASSERT_TRUE(s.Start(BinaryPath("tamlex"), {"/L"}, dir_.string(), Env()));
  ASSERT_TRUE(s.WaitForText("Local Logon"));
  EXPECT_EQ(s.HangUpAndWait(), 0);
  EXPECT_FALSE(fs::exists(dir_ / "TAMLEX.LOG"));
}

TEST(TamlexSetup, CreatesShowsChangesAndRefusesBadValues) {
  fs::path dir = fs::temp_directory_path() / ("tamlex_setup_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string cfg = (dir / "Tamlex.CFG").string();
  std::string setup = BinaryPath("tamlex-setup");
  std::string out;
  ASSERT_EQ(RunCommand(setup + " " + cfg + " --create SysopName='Alex Morgan' FullEditName1='Alex Morgan' "
                "ListSecurityCeiling=1000 UseFossilDriver=yes",
                out),
            0)
      << out;
  EXPECT_EQ(fs::file_size(cfg), 1111u);
  std::string before = ReadAll(cfg);
  ASSERT_EQ(RunCommand(setup + " " + cfg, out), 0);
  EXPECT_NE(out.find("Alex Morgan"), std::string::npos);
  EXPECT_NE(out.find("ListSecurityCeiling  1000"), std::string::npos) << out;
  EXPECT_NE(out.find("UseFossilDriver      yes"), std::string::npos) << out;

  struct Bad {
    std::string arg;
    const char* says;
  } bad[] = {
      {"ListSecurityCeiling=65536", "0 to 65535"},
      {"FullEditSecurity=-1", "0 to 65535"},
      {"SysopName=" + std::string(51, 'x'), "at most 50"},
      {"FullEditName3=" + std::string(41, 'y'), "at most 40"},
      {"FullEditName11=x", "1 to 10"},
      {"LogEnabled=maybe", "yes or no"},
      {"Colour=red", "unknown key"},
      // The door writes its texts to terminals: no control byte gets in, and
      // the refusal shows the ones it saw as caret pairs.
      {"LogFile=log\x1b]2;PWNED\x07.txt", "LogFile: \"log^[]2;PWNED^G.txt\" holds control characters"},
      {"UserFileDir=/srv/bbs\x1a", "\"/srv/bbs^Z\" holds control characters"},
      {"SysopName=Al\x7f", "\"Al^?\" holds control characters"},
      {"ConfirmEditName2=Bob\x1c", "\"Bob^\\\" holds control characters"},
      {"Colour\x1b[2J=red", "unknown key \"Colour^[[2J\""},
      {"LogEnabled=\x9b" "2J", "\"M-^[2J\" is not yes or no"},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(RunCommand(setup + " " + cfg + " '" + b.arg + "'", out), 1) << b.arg;
    EXPECT_NE(out.find(b.says), std::string::npos) << out;
    EXPECT_NE(out.find(cfg + " left unchanged"), std::string::npos) << out;
    EXPECT_EQ(out.find_first_of("\x1b\x07\x1a\x7f\x1c\x9b"), std::string::npos) << out;
    EXPECT_EQ(ReadAll(cfg), before) << b.arg;
  }
  // A Tamlex.CFG written by something else is shown with its control bytes
  // made visible.
  {
    std::string raw = before;
    raw[51] = 9;
    raw.replace(52, 9, "A\x1b]2;X\x07" "B\x1a");
    const fs::path odd = dir / "Odd.CFG";
    std::ofstream(odd, std::ios::binary) << raw;
    ASSERT_EQ(RunCommand(setup + " " + odd.string(), out), 0) << out;
    EXPECT_NE(out.find("A^[]2;X^GB^Z"), std::string::npos) << out;
    EXPECT_EQ(out.find_first_of("\x1b\x07\x1a"), std::string::npos) << out;
  }
  // What to do when the file is not there or not a configuration.
  const struct {
    std::string file;
    const char* says;
  } unusable[] = {
      {(dir / "none.cfg").string(), "--create)"},
      {(dir / "Odd.CFG.short").string(), "move it away and write a new one with: tamlex-setup "},
  };
  std::ofstream(dir / "Odd.CFG.short", std::ios::binary) << "short";
  for (const auto& u : unusable) {
    EXPECT_EQ(RunCommand(setup + " " + u.file + " LogEnabled=no", out), 1) << u.file;
    EXPECT_NE(out.find(u.file), std::string::npos) << out;
    EXPECT_NE(out.find(u.says), std::string::npos) << out;
  }

  // An edit-list name is stored as the drop file's name rule gives the
  // caller's name, or it could never match; the sysop is told.
  const struct {
    std::string given, stored;
  } names[] = {
      {"Mary Ann Smith", "Mary AnnSmith"},
      {"Mary  Ann  Smith", "Mary AnnSmith"},
      {"Alex Morgan", "Alex Morgan"},
      {"Cher", "Cher"},
      {"Cher ", "Cher"},
  };
  for (const auto& n : names) {
    ASSERT_EQ(RunCommand(setup + " " + cfg + " 'FullEditName4=" + n.given + "'", out), 0) << out;
    EXPECT_NE(out.find("FullEditName4        " + n.stored + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("is stored as \"" + n.stored + "\", the way the drop file's name rule") != std::string::npos,
              n.given != n.stored)
        << out;
  }
  ASSERT_EQ(RunCommand(setup + " " + cfg + " FullEditName4=", out), 0) << out;
  before = ReadAll(cfg);
  ASSERT_EQ(RunCommand(setup + " " + cfg + " FullEditSecurity=255 LogFile='C:\\LOGS\\T.LOG'", out), 0) << out;
  std::string after = ReadAll(cfg);
  ASSERT_EQ(after.size(), 1111u);
  EXPECT_EQ(static_cast<uint8_t>(after[1103]), 255);
  EXPECT_EQ(after.substr(51, 14), std::string("\x0d") + "C:\\LOGS\\T.LOG");
  fs::remove_all(dir);
}

}  // namespace
