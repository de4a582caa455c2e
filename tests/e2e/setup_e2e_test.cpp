// tamlex-setup as a sysop sets up a door with it: the help for every setting,
// the separator of UserFileDir (and the door finding USERS.BBS through it), the
// shared files a new door directory receives, and a minimal Config.RA whose
// password length the door then applies.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <set>

#include "local_fixture.h"

namespace local_e2e {
namespace {

constexpr size_t kUserFileDirOffset = 102;
constexpr size_t kHostConfigLength = 1539;  // offset of the byte the door reads
constexpr size_t kPasswordCrc = 383;
constexpr int kJaneDoe = 2;

// Runs a shell command; returns its exit code, out receives stdout and stderr.
int RunShell(const std::string& cmd, std::string& out) {
  out.clear();
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SetupTool() { return BinaryPath("tamlex-setup"); }

// A scratch directory for one test, removed at the end.
class SetupDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tamlex_setup_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Every setting the tool shows is explained in its help, and so is where the
// shared files come from.
TEST_F(SetupDir, HelpExplainsEverySetting) {
  std::string help, shown;
  ASSERT_EQ(RunShell(SetupTool() + " --help", help), 0);
  const std::string cfg = (dir_ / "Tamlex.CFG").string();
  ASSERT_EQ(RunShell(SetupTool() + " " + cfg + " --create", shown), 0) << shown;
  ASSERT_EQ(RunShell(SetupTool() + " " + cfg, shown), 0) << shown;
  std::set<std::string> keys;
  size_t pos = 0;
  while (pos < shown.size()) {
    size_t end = shown.find('\n', pos);
    if (end == std::string::npos) end = shown.size();
    std::string key = shown.substr(pos, shown.find(' ', pos) - pos);
    pos = end + 1;
    if (key.empty()) continue;
    for (const char* list : {"FullEditName", "ConfirmEditName"})
      if (key.rfind(list, 0) == 0) key = std::string(list) + "1..10";
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 15u);
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    const size_t at = help.find("\n  " + key + " ");
    ASSERT_NE(at, std::string::npos) << help;
    const std::string line = help.substr(at + 3, help.find('\n', at + 1) - at - 3);
    EXPECT_NE(line.find_first_not_of(' ', key.size()), std::string::npos) << line;  // text follows the key
  }
  for (const char* s : {"TAMLEX_SHARE_DIR", "../share/tamlex", "--config-ra", "--min-password", "0 to 15"})
    EXPECT_NE(help.find(s), std::string::npos) << s;
}

// --show prints every key as a KEY=VALUE line and --from reads such lines
// back: a configuration kept as text gives the same file; a bad line is named
// with its number and nothing is written.
TEST_F(SetupDir, ShowAndFromKeepTheConfigurationAsText) {
  const std::string cfg = (dir_ / "Tamlex.CFG").string();
  const std::string copy = (dir_ / "Copy.CFG").string();
  const std::string text = (dir_ / "tamlex.conf").string();
  std::string out;
  ASSERT_EQ(RunShell(SetupTool() + " " + cfg +
                         " --create 'SysopName=Alex Morgan' 'UserFileDir=/srv/bbs/ra' 'FullEditName3=Jane Doe' "
                         "'ConfirmEditName10=Bob' LogEnabled=no UseFossilDriver=yes FullEditSecurity=100",
                     out),
            0)
      << out;
  ASSERT_EQ(RunShell(SetupTool() + " " + cfg + " --show >" + text, out), 0) << out;
  const std::string shown = ReadFile(text);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 33) << shown;  // 13 keys and two lists of ten
  for (const char* line : {"SysopName=Alex Morgan\n", "UserFileDir=/srv/bbs/ra/\n", "FullEditName3=Jane Doe\n",
                           "FullEditName4=\n", "ConfirmEditName10=Bob\n", "LogEnabled=no\n",
                           "UseFossilDriver=yes\n", "FullEditSecurity=100\n", "ListSecurityCeiling=65535\n"})
    EXPECT_NE(shown.find(line), std::string::npos) << line << shown;

  // Comments, blank lines and CR LF ends are taken; the file comes out the same.
  std::ofstream(text, std::ios::app) << "\n# kept by hand\r\n   \r\n";
  ASSERT_EQ(RunShell(SetupTool() + " " + copy + " --create --from " + text, out), 0) << out;
  EXPECT_EQ(ReadFile(copy), ReadFile(cfg));

  // The first bad line is named; the file stays as it was.
  const std::string bad = (dir_ / "bad.conf").string();
  std::ofstream(bad) << "# two good lines, then a bad one\nLogEnabled=yes\nFullEditSecurity=70000\n";
  const std::string before = ReadFile(cfg);
  EXPECT_EQ(RunShell(SetupTool() + " " + cfg + " --from " + bad, out), 1);
  EXPECT_NE(out.find(bad + " line 3: FullEditSecurity: \"70000\" is not a level"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(cfg), before);
  EXPECT_EQ(RunShell(SetupTool() + " " + cfg + " --from " + (dir_ / "none.conf").string(), out), 1);
  EXPECT_NE(out.find("cannot open the settings file"), std::string::npos) << out;
}

// --create never writes the defaults over a configuration that is there.
TEST_F(SetupDir, CreateLeavesAnExistingConfigurationAlone) {
  const std::string cfg = (dir_ / "Tamlex.CFG").string();
  std::string out;
  ASSERT_EQ(RunShell(SetupTool() + " " + cfg + " --create SysopName=Alex", out), 0) << out;
  const std::string before = ReadFile(cfg);
  EXPECT_EQ(RunShell(SetupTool() + " " + cfg + " --create", out), 1);
  EXPECT_NE(out.find("already exists"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(cfg), before);
}

// A directory without its separator gets one of its own kind; a stored one
// without it is reported and mended by the next change.
TEST_F(SetupDir, UserFileDirEndsWithASeparator) {
  const std::string cfg = (dir_ / "Tamlex.CFG").string();
  std::string out;
  ASSERT_EQ(RunShell(SetupTool() + " " + cfg + " --create", out), 0) << out;
  struct Case {
    std::string given, stored;
  } cases[] = {
      {"/x/data", "/x/data/"},         {"/x/data/", "/x/data/"},     {"data", "data/"},
      {"C:\\BBS", "C:\\BBS\\"},        {"C:\\BBS\\", "C:\\BBS\\"},   {"C:", "C:\\"},
      {"..\\users", "..\\users\\"},    {"", ""},
      {std::string(49, 'd'), std::string(49, 'd') + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    ASSERT_EQ(RunShell(SetupTool() + " " + cfg + " 'UserFileDir=" + c.given + "'", out), 0) << out;
    EXPECT_EQ(CountedAt(ReadFile(cfg), kUserFileDirOffset), c.stored);
  }
  const std::string before = ReadFile(cfg);
  EXPECT_EQ(RunShell(SetupTool() + " " + cfg + " UserFileDir=" + std::string(50, 'd'), out), 1);
  EXPECT_NE(out.find("with the directory separator"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(cfg), before);

  std::string raw = ReadFile(cfg);
  PutCounted(raw, kUserFileDirOffset, 50, "/x/data");
  std::ofstream(cfg, std::ios::binary) << raw;
  ASSERT_EQ(RunShell(SetupTool() + " " + cfg, out), 0);
  EXPECT_NE(out.find("looks for /x/dataUSERS.BBS"), std::string::npos) << out;
  ASSERT_EQ(RunShell(SetupTool() + " " + cfg + " LogEnabled=yes", out), 0) << out;
  EXPECT_EQ(CountedAt(ReadFile(cfg), kUserFileDirOffset), "/x/data/");
}

// --create fills the door's directory with the shared files it lacks, from
// TAMLEX_SHARE_DIR or from ../share/tamlex beside the program; a file there
// already (in any case) stays; with nowhere to copy from nothing is written.
TEST_F(SetupDir, CreateCopiesTheSharedFilesWhereMissing) {
  const fs::path share = dir_ / "share";
  const fs::path installed = dir_ / "usr";
  for (const fs::path& d : {share, installed / "share" / "tamlex", installed / "bin"}) fs::create_directories(d);
  std::ofstream(share / "Screen.dat") << "shared screens";
  std::ofstream(share / "PostCode.DAT") << "shared postcodes";
  fs::copy_file(share / "Screen.dat", installed / "share" / "tamlex" / "Screen.dat");
  fs::copy_file(share / "PostCode.DAT", installed / "share" / "tamlex" / "PostCode.DAT");
  fs::copy_file(SetupTool(), installed / "bin" / "tamlex-setup");
  struct Case {
    const char* name;
    std::string env;      // how TAMLEX_SHARE_DIR is given
    std::string program;  // which tamlex-setup runs
    bool ownScreens;      // the directory already holds SCREEN.DAT
    bool ok;
  } cases[] = {
      {"from TAMLEX_SHARE_DIR", "TAMLEX_SHARE_DIR=" + share.string(), SetupTool(), false, true},
      {"own screens kept", "TAMLEX_SHARE_DIR=" + share.string(), SetupTool(), true, true},
      {"installed layout", "-u TAMLEX_SHARE_DIR", (installed / "bin" / "tamlex-setup").string(), false, true},
      {"nowhere to copy from", "TAMLEX_SHARE_DIR=" + (dir_ / "absent").string(), SetupTool(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path door = dir_ / "door";
    fs::remove_all(door);
    fs::create_directories(door);
    if (c.ownScreens) std::ofstream(door / "SCREEN.DAT") << "own screens";
    std::string out;
    const int code = RunShell("env " + c.env + " " + c.program + " " + (door / "Tamlex.CFG").string() +
                             " --create SysopName='Alex Morgan'",
                         out);
    if (!c.ok) {
      EXPECT_EQ(code, 1);
      EXPECT_NE(out.find("absent"), std::string::npos) << out;
      EXPECT_NE(out.find("TAMLEX_SHARE_DIR"), std::string::npos) << out;
      EXPECT_TRUE(fs::is_empty(door));
      continue;
    }
    ASSERT_EQ(code, 0) << out;
    EXPECT_EQ(fs::file_size(door / "Tamlex.CFG"), 1111u);
    EXPECT_EQ(ReadFile(door / "PostCode.DAT"), "shared postcodes");
    if (c.ownScreens) {
      EXPECT_EQ(ReadFile(door / "SCREEN.DAT"), "own screens");
      EXPECT_FALSE(fs::exists(door / "Screen.dat"));
    } else {
      EXPECT_EQ(ReadFile(door / "Screen.dat"), "shared screens");
    }
  }
}

// The door finds USERS.BBS in a UserFileDir given without its separator.
TEST_F(LocalRun, UserFileDirWithoutSeparatorFindsTheUsers) {
  fs::create_directories(dir_ / "data");
  fs::rename(dir_ / "USERS.BBS", dir_ / "data" / "USERS.BBS");
  Configure("UserFileDir=data");
  ASSERT_TRUE(LogOn("")) << s_.ScreenText();
  ASSERT_TRUE(OpenByName("jane doe")) << s_.ScreenText();
  EXPECT_EQ(FieldText(14, 5, 35), "Jane Doe");
  LeaveAndQuit("Exit Editor");
}

// A minimal Config.RA: refused over an existing one (of any case) and for a
// length no password can have; written, the door takes its length.
TEST_F(LocalRun, MinimalConfigRaSetsTheLeastPasswordLength) {
  const std::string demoHost = ReadFile(dir_ / "CONFIG.RA");
  std::string out;
  EXPECT_EQ(RunShell(SetupTool() + " --config-ra " + dir_.string() + " --min-password 6", out), 1);
  EXPECT_NE(out.find("already holds a Config.RA"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(dir_ / "CONFIG.RA"), demoHost);

  fs::remove(dir_ / "CONFIG.RA");
  for (const char* bad : {"--min-password 16", "--min-password -1", "--min-password six", "--min-password",
                          "--min-password 6 extra"}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(RunShell(SetupTool() + " --config-ra " + dir_.string() + " " + bad, out), 0);
    EXPECT_FALSE(fs::exists(dir_ / "Config.RA"));
  }
  EXPECT_EQ(RunShell(SetupTool() + " --config-ra " + (dir_ / "absent").string(), out), 1);
  ASSERT_EQ(RunShell(SetupTool() + " --config-ra " + dir_.string() + " --min-password 6", out), 0) << out;
  const std::string host = ReadFile(dir_ / "Config.RA");
  ASSERT_EQ(host.size(), kHostConfigLength + 1);
  EXPECT_EQ(host, std::string(kHostConfigLength, '\0') + "\x06");

  // Five characters are not enough for a new password; six are.
  ASSERT_TRUE(LogOn("")) << s_.ScreenText();
  ASSERT_TRUE(OpenByName("jane doe")) << s_.ScreenText();
  Keys(Times(kDown, 3) + kEnter);
  Keys("y");
  Keys("Abcd9" + kEnter);
  EXPECT_NE(Cells(3, 7, 8), "Location") << Rows(7, 9);  // the dialog is still open
  Keys("x" + kEnter);
  EXPECT_EQ(Cells(3, 7, 8), "Location") << Rows(7, 9);
  LeaveAndQuit("Save Changes?");
  EXPECT_EQ(U32At(Record(ReadFile(dir_ / "USERS.BBS"), kJaneDoe), kPasswordCrc), JamCrc("ABCD9X"));
}

}  // namespace
}  // namespace local_e2e
