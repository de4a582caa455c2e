// What the sysop's terminal keeps when the door ends. The local screen lives on
// the terminal's alternate screen and goes with it, so a run that ends with a
// message prints it again on the normal screen after the terminal is given
// back; a normal end leaves the normal screen as it was, but for the line that
// names a caller's character set. A message written
// before a pause is on the terminal while the pause lasts.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <string>
#include <vector>

#include "caller_line.h"

namespace {

enum class Ending {
  kByItself,      // the door ends without anyone doing anything
  kQuit,          // Q at the main prompt
  kKeys,          // the keys below at the main prompt end it
  kCallerHangsUp, // the caller's end of the line closes
  kSigterm,       // the BBS sends SIGTERM
};

struct EndCase {
  const char* name;
  std::vector<std::string> args;
  const char* line;  // TAMLEX_COM1: "caller" for a socket pair, else the value ("" unset)
  std::map<std::string, std::string> env;
  const char* setup;       // tamlex-setup assignments
  const char* doorSys;     // replaces DOOR.SYS; "-" removes it, "" keeps the demo's
  const char* removeFile;  // a file of the BBS taken away
  const char* duringPause; // on the screen while the door still runs
  Ending ending;
  const char* keys;
  std::vector<std::string> after;  // the normal screen's last lines; the start of each line is compared
  int exitCode;
};

// A DOOR.SYS for COM port n (the demo's caller otherwise).
std::string DoorSysFor(const std::string& port) {
  return port + "\r\n115200\r\n8\r\n1\r\n115200\r\nY\r\nY\r\nY\r\nY\r\nJANE DOE\r\nBristol\r\n01179734455\r\n"
         "01179734455\r\nDEMO\r\n200\r\n12\r\n01-01-97\r\n3600\r\n60\r\nGR\r\n";
}

const std::string kCom5 = DoorSysFor("COM5:");
const char* const kNoLine =
    "Tamlex: COM1 has no line: set TAMLEX_COM1 to a device path, stdio, fd:N, tcp:HOST:PORT or listen:HOST:PORT";

// A run that served a caller names the character set it spoke.
const char* const kCharsetNamed = "Tamlex: the caller's character set was UTF-8 (named by the line's value)";

const EndCase kCases[] = {
    {"QuitLeavesTheScreenClean", {"/F"}, "", {}, "", "", "", "", Ending::kQuit, "", {}, 0},
    {"CallerQuits", {}, "caller", {}, "", "", "", "", Ending::kQuit, "", {kCharsetNamed}, 0},
    {"CallerHangsUp", {}, "caller", {}, "", "", "", "", Ending::kCallerHangsUp, "",
     {"Carrier Dropped, returning to BBS.", kCharsetNamed}, 0},
    {"Sigterm", {}, "caller", {}, "", "", "", "", Ending::kSigterm, "",
     {"Carrier Dropped, returning to BBS.", "Tamlex: SIGTERM ended the session", kCharsetNamed}, 0},
    {"NoDoorSys", {}, "caller", {}, "", "-", "", "ERROR: Cannot load DOOR.SYS", Ending::kByItself, "",
     {"ERROR: Cannot load DOOR.SYS"}, 0},
    {"PortBoundToNothing", {}, "", {}, "", "", "", "Tamlex: COM1 has no line", Ending::kByItself, "", {kNoLine}, 0},
    {"FossilPortBoundToNothing", {}, "", {}, "UseFossilDriver=yes", "", "", "Tamlex: COM1 has no line",
     Ending::kByItself, "",
     {"Fossil was not initialized properly! You should change to INTERNAL", "communications routines.", kNoLine},
     0},
    {"BadLineValue", {}, "modem", {}, "", "", "", "is not a line", Ending::kByItself, "",
     {"Tamlex: COM1 (TAMLEX_COM1=modem): \"modem\" is not a line (a device path, stdio, fd:N"}, 0},
    {"PortThatCannotBeOpened", {}, "/dev/nosuch", {}, "", "", "", "/dev/nosuch: No such file or directory",
     Ending::kByItself, "",
     {"Tamlex: COM1 (TAMLEX_COM1=/dev/nosuch): /dev/nosuch: No such file or directory"}, 0},
    {"UartCannotServeCom5", {}, "caller", {}, "", kCom5.c_str(), "", "serves COM1 to COM4", Ending::kByItself, "",
     {"Tamlex: the built-in UART driver serves COM1 to COM4, not COM5: set UseFossilDriver=yes in Tamlex.CFG "
      "(tamlex-setup) for COM5 to COM9"},
     0},
    {"RaUnset", {"/F"}, "", {{"RA", ""}}, "", "", "", "", Ending::kByItself, "",
     {"ERROR RA Variable Not Set", "Tamlex: \\Config.RA: "}, 0},
    {"RaWithoutConfigRa", {"/F"}, "", {{"RA", "/tmp/tamlex-no-such-bbs"}}, "", "", "", "", Ending::kByItself, "",
     {"ERROR RA Variable Not Set", "Tamlex: /tmp/tamlex-no-such-bbs\\Config.RA: No such file or directory"}, 0},
    {"MissingControlFile", {"/F", "/M2"}, "", {}, "", "", "", "ERROR: Configuration file, Tamlex2.Cfg, is missing!",
     Ending::kQuit, "", {}, 0},
    {"RunTimeError", {"/F"}, "", {}, "", "", "USERS.BBS", "", Ending::kKeys, "eJohn Smith\r",
     {"Runtime error 2", "tamlex: USERS.BBS: No such file or directory"}, 2},
};

// The lines of an 80-column screen without trailing blanks: a row filled to the
// last column goes on in the next one, and blank rows at the end are dropped.
std::vector<std::string> ShownLines(const std::string& screen) {
  std::vector<std::string> lines;
  bool continues = false;
  size_t start = 0;
  while (start < screen.size()) {
    size_t end = screen.find('\n', start);
    if (end == std::string::npos) end = screen.size();
    std::string row = screen.substr(start, end - start);
    row.erase(row.find_last_not_of(' ') + 1);
    if (continues) {
      lines.back() += row;
    } else {
      lines.push_back(row);
    }
    continues = row.size() >= 80;
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class LastWords : public ::testing::TestWithParam<EndCase> {};

TEST_P(LastWords, StayOnTheNormalScreen) {
  const EndCase& c = GetParam();
  DemoCopy bbs(std::string("words_") + c.name);
  if (*c.setup) {
    ASSERT_TRUE(bbs.Setup(c.setup));
  }
  if (std::string(c.doorSys) == "-") {
    bbs.Remove("DOOR.SYS");
  } else if (*c.doorSys) {
    bbs.Write("DOOR.SYS", c.doorSys);
  }
  if (*c.removeFile) bbs.Remove(c.removeFile);
  const std::string usersBefore = bbs.Read("USERS.BBS");

  CallerLine caller;
  std::string line = c.line;
  const bool withCaller = line == "caller";
  if (withCaller) {
    ASSERT_TRUE(caller.OpenPair());
    line = "fd:" + std::to_string(caller.DoorFd()) + ",utf8";
  }
  std::map<std::string, std::string> env = {{"RA", bbs.Dir()}, {"TAMLEX_COM1", line}};
  for (const auto& [k, v] : c.env) env[k] = v;
  PtySession local;
  local.ModelAltScreen();
  ASSERT_TRUE(local.Start(BinaryPath("tamlex"), c.args, bbs.Dir(), env));
  if (withCaller) caller.ReleaseDoorEnd();

  if (*c.duringPause) {
    ASSERT_TRUE(local.WaitForText(c.duringPause, 5000)) << local.ScreenText();
    // Still on the door's own screen, not only in the last words after it:
    // the last switch between the screens so far entered the door's.
    const std::string raw = local.RawOutput();
    const size_t lastSwitch = raw.rfind("\x1b[?1049");
    ASSERT_NE(lastSwitch, std::string::npos);
    EXPECT_EQ(raw.compare(lastSwitch, 8, "\x1b[?1049h"), 0) << "shown only at the end";
  }
  auto atPrompt = [&] {
    if (withCaller) {
      ASSERT_TRUE(WaitBothForText(caller, local, "Version"));
      ASSERT_TRUE(WaitBothQuiet(caller, local));
    } else {
      ASSERT_TRUE(local.WaitForText("Version")) << local.ScreenText();
      ASSERT_TRUE(local.WaitQuiet());
    }
  };
  switch (c.ending) {
    case Ending::kByItself:
      break;
    case Ending::kQuit:
      atPrompt();
      local.Send("q");
      break;
    case Ending::kKeys:
      atPrompt();
      local.Send(c.keys);
      break;
    case Ending::kCallerHangsUp:
      atPrompt();
      caller.HangUp();
      break;
    case Ending::kSigterm:
      atPrompt();
      ASSERT_EQ(kill(local.Pid(), SIGTERM), 0);
      break;
  }
  EXPECT_EQ(local.WaitExit(10000), c.exitCode);

  const std::vector<std::string> shown = ShownLines(local.ScreenText());
  ASSERT_GE(shown.size(), c.after.size()) << local.ScreenText();
  const size_t first = shown.size() - c.after.size();
  for (size_t i = 0; i < c.after.size(); ++i) {
    EXPECT_EQ(shown[first + i].substr(0, std::string(c.after[i]).size()), c.after[i]) << local.ScreenText();
  }
  if (c.after.empty()) {
    EXPECT_TRUE(shown.empty()) << local.ScreenText();
  } else {
    // Each line once: nothing reached the normal screen during the run.
    EXPECT_EQ(shown.size(), c.after.size()) << local.ScreenText();
  }
  EXPECT_TRUE(bbs.Read("USERS.BBS") == usersBefore);
}

// A Tamlex.CFG written by something else names a log path holding terminal
// controls (a window title change, Ctrl-Z, FS) in a directory that is not
// there: the run-time error names the path on the normal screen with the
// controls shown as caret pairs, and none of them reaches the terminal.
TEST(LastWordsQuotingFiles, ShowControlBytesOfAConfigurationTextVisibly) {
  DemoCopy bbs("words_config_text");
  std::string cfg = bbs.Read("Tamlex.CFG");
  ASSERT_EQ(cfg.size(), 1111u);
  const std::string path = "nodir/\x1b]2;PWNED\x07\x1a\x1c.log";
  cfg[51] = static_cast<char>(path.size());
  cfg.replace(52, path.size(), path);
  cfg[280] = 1;  // LogEnabled
  bbs.Write("Tamlex.CFG", cfg);
  PtySession local;
  local.ModelAltScreen();
  ASSERT_TRUE(local.Start(BinaryPath("tamlex"), {"/F"}, bbs.Dir(), {{"RA", bbs.Dir()}}));
  EXPECT_EQ(local.WaitExit(10000), 3);
  const std::vector<std::string> shown = ShownLines(local.ScreenText());
  ASSERT_FALSE(shown.empty()) << local.ScreenText();
  EXPECT_EQ(shown.back(), "tamlex: nodir/^[]2;PWNED^G^Z^\\.log: No such file or directory") << local.ScreenText();
  EXPECT_EQ(local.RawOutput().find("]2;PWNED\x07"), std::string::npos);
  EXPECT_EQ(local.RawOutput().find_first_of(std::string("\x1a\x1c\x07")), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Endings, LastWords, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

}  // namespace
