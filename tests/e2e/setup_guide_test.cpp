// The recipes of docs/BBS-SETUP.md run as written. The guide marks its blocks
// with "<!-- run: NAME -->" (commands) and "<!-- file: PATH -->" (a script or a
// drop file); each case builds the guide's directories afresh in a scratch tree
// (only the paths are changed: /srv/bbs, the installed program, the serial and
// sysop terminals and the loopback ports), writes every file block there, runs
// the install steps and then one recipe's commands through /bin/sh, with a
// scripted caller on the line the recipe hands over. The door must reach its
// main prompt on the caller's screen and end cleanly when the caller quits.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "caller_line.h"

namespace {

namespace fs = std::filesystem;

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The marked blocks of the guide: commands by name, files by their path.
struct Guide {
  std::map<std::string, std::string> runs;
  std::vector<std::pair<std::string, std::string>> files;
};

// A marked block is the indented block that follows its marker line (blank
// lines between them allowed; both may sit inside a list item); its lines lose
// the indent of its first line.
Guide ReadGuide(const std::string& text) {
  Guide g;
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string l = lines[i].substr(std::min(lines[i].find_first_not_of(' '), lines[i].size()));
    if (l.rfind("<!-- ", 0) != 0 || l.size() < 9 || l.compare(l.size() - 4, 4, " -->") != 0) continue;
    const std::string mark = l.substr(5, l.size() - 9);
    const size_t colon = mark.find(": ");
    if (colon == std::string::npos) continue;
    const std::string kind = mark.substr(0, colon), name = mark.substr(colon + 2);
    size_t j = i + 1;
    while (j < lines.size() && lines[j].empty()) ++j;
    if (j == lines.size()) continue;
    const std::string indent(lines[j].find_first_not_of(' '), ' ');
    std::string block;
    for (; j < lines.size() && (lines[j].empty() || lines[j].rfind(indent, 0) == 0) && indent.size() >= 4; ++j)
      block += (lines[j].empty() ? "" : lines[j].substr(indent.size())) + "\n";
    while (block.size() >= 2 && block.compare(block.size() - 2, 2, "\n\n") == 0) block.pop_back();
    if (kind == "run") g.runs[name] = block;
    if (kind == "file") g.files.emplace_back(name, block);
  }
  return g;
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// How the recipe's caller reaches the door.
enum class Line {
  kStdio,      // the commands run on the caller's pty
  kLocal,      // a local session on the sysop's terminal, no caller
  kFd3,        // a socket the BBS holds as descriptor 3
  kActivated,  // a telnet caller connecting to a socket activator
  kSerial,     // a pseudo-terminal standing for the serial line
  kConnectBack,  // the door connects to the caller's side
  kListen,     // the door listens for one telnet caller
};

struct Recipe {
  const char* run;  // the name of the guide's run block
  Line line;
  bool telnet;      // the caller speaks the telnet protocol
  bool localScreen; // the door draws the sysop's screen too (not with stdio)
  const char* who;  // the caller the log names: the one of the recipe's drop file
};

void PrintTo(const Recipe& r, std::ostream* os) { *os << r.run; }

class SetupGuide : public ::testing::TestWithParam<Recipe> {
 protected:
  void SetUp() override {
    root_ = (fs::temp_directory_path() / ("tg" + std::to_string(getpid()) + GetParam().run)).string();
    fs::remove_all(root_);
    fs::create_directories(root_);
    guide_ = ReadGuide(ReadFile(std::string(TAMLEX_SOURCE_DIR) + "/docs/BBS-SETUP.md"));
  }
  void TearDown() override { fs::remove_all(root_); }

  // A block with the guide's paths moved into the scratch tree.
  std::string Local(const std::string& block) const {
    std::string s = ReplaceAll(block, "/usr/bin/tamlex", BinaryPath("tamlex"));
    s = ReplaceAll(s, "/srv/bbs", root_ + "/srv/bbs");
    for (const auto& [from, to] : subst_) s = ReplaceAll(s, from, to);
    return s;
  }
  // Runs the install steps of the guide, as the sysop does once.
  void Install() {
    // The BBS's own user file is there before the door is set up.
    fs::create_directories(root_ + "/srv/bbs/ra");
    fs::copy_file(BinaryPath("demo-pristine") + "/USERS.BBS", root_ + "/srv/bbs/ra/USERS.BBS");
    for (const char* step : {"install", "config-ra"}) {
      ASSERT_TRUE(guide_.runs.count(step)) << "no run block " << step;
      const std::string script = root_ + "/" + step + ".sh";
      WriteFile(script, Local(guide_.runs.at(step)));
      const std::string cmd = "cd " + root_ + " && PATH=" + std::string(TAMLEX_BINARY_DIR) +
                              ":$PATH TAMLEX_SHARE_DIR=" + BinaryPath("demo-pristine") + " /bin/sh -e " + script +
                              " >" + root_ + "/" + step + ".out 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << step << ":\n" << ReadFile(root_ + "/" + step + ".out");
    }
    for (const auto& [path, bytes] : guide_.files) WriteFile(Local(path), Local(bytes));
  }
  // The run block as a script for /bin/sh, after the lines of setup given.
  std::string Script(const std::string& prelude) const {
    const std::string script = root_ + "/" + GetParam().run + ".sh";
    WriteFile(script, prelude + Local(guide_.runs.at(GetParam().run)));
    return script;
  }
  std::map<std::string, std::string> Env() const {
    return {{"PATH", std::string(TAMLEX_BINARY_DIR) + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")},
            {"TERM", "xterm"}};
  }

  std::string root_;
  Guide guide_;
  std::vector<std::pair<std::string, std::string>> subst_;
};

// Reads every screen until pred holds, or timeoutMs passes.
bool PumpUntil(const std::vector<std::function<void()>>& pumps, const std::function<bool()>& pred,
               int timeoutMs = 15000) {
  const int64_t deadline = NowMs() + timeoutMs;
  while (!pred()) {
    if (NowMs() >= deadline) return false;
    for (const auto& p : pumps) p();
  }
  return true;
}

TEST_P(SetupGuide, ReachesTheMainPromptAndEndsWhenTheCallerQuits) {
  const Recipe& r = GetParam();
  ASSERT_TRUE(guide_.runs.count(r.run)) << "the guide has no run block " << r.run;

  // The door's two sides: the caller (one of three kinds of terminal) and the
  // terminal the commands run on, which is the sysop's unless a recipe names one.
  CallerLine socketCaller;
  PtyTerminal serialCaller(24, 80);
  PtyTerminal sysopTty;
  PtySession runner;
  std::string prelude;
  int port = 0;
  if (r.telnet) socketCaller.SpeakTelnet();
  switch (r.line) {
    case Line::kStdio:
    case Line::kLocal:
      runner.AnswerQueries();
      break;
    case Line::kFd3:
      ASSERT_TRUE(socketCaller.OpenPair());
      prelude = "exec 3<&" + std::to_string(socketCaller.DoorFd()) + "\n";
      break;
    case Line::kActivated:
    case Line::kListen:
      port = FreePort();
      ASSERT_GT(port, 0);
      subst_.push_back({"127.0.0.1:2323", "127.0.0.1:" + std::to_string(port)});
      break;
    case Line::kConnectBack:
      ASSERT_TRUE(socketCaller.Listen());
      subst_.push_back({"5001", std::to_string(socketCaller.ListenPort())});
      break;
    case Line::kSerial:
      ASSERT_TRUE(serialCaller.Open());
      ASSERT_TRUE(sysopTty.Open());
      subst_.push_back({"/dev/ttyS0", serialCaller.Path()});
      subst_.push_back({"/dev/tty2", sysopTty.Path()});
      break;
  }
  Install();
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(runner.Start("/bin/sh", {"-e", Script(prelude)}, root_, Env()));
  if (r.line == Line::kFd3) socketCaller.ReleaseDoorEnd();
  if (r.line == Line::kActivated || r.line == Line::kListen) {
    ASSERT_TRUE(socketCaller.Connect(port, 10000)) << runner.ScreenText();
  }
  if (r.line == Line::kConnectBack) {
    ASSERT_TRUE(socketCaller.Accept(10000)) << runner.ScreenText();
  }

  std::function<std::string()> callerScreen;
  std::function<void(const std::string&)> send;
  std::vector<std::function<void()>> pumps = {[&] { runner.ReadOutput(5); }};
  if (r.line == Line::kStdio || r.line == Line::kLocal) {
    callerScreen = [&] { return runner.ScreenText(); };
    send = [&](const std::string& k) { runner.Send(k); };
  } else if (r.line == Line::kSerial) {
    callerScreen = [&] { return serialCaller.ScreenText(); };
    send = [&](const std::string& k) { serialCaller.Send(k); };
    pumps.push_back([&] { serialCaller.Pump(5); });
    pumps.push_back([&] { sysopTty.Pump(5); });
  } else {
    callerScreen = [&] { return socketCaller.ScreenText(); };
    send = [&](const std::string& k) { socketCaller.Send(k); };
    pumps.push_back([&] { socketCaller.Pump(5); });
  }
  const auto shows = [&](const std::string& text) { return callerScreen().find(text) != std::string::npos; };
  if (r.line == Line::kLocal) {
    // Enter at the name prompt logs on as the sysop.
    ASSERT_TRUE(runner.WaitQuiet(300, 10000));
    send("\r");
  }
  ASSERT_TRUE(PumpUntil(pumps, [&] { return shows("Version"); }))
      << "caller:\n" << callerScreen() << "\nrunner:\n" << runner.ScreenText();
  // The sysop sees the same main screen where the recipe gives a local screen.
  if (r.line == Line::kSerial) {
    EXPECT_TRUE(PumpUntil(pumps, [&] { return sysopTty.ScreenText().find("Version") != std::string::npos; }))
        << sysopTty.ScreenText();
  } else if (r.localScreen && r.line != Line::kLocal) {
    EXPECT_TRUE(PumpUntil(pumps, [&] { return runner.ScreenText().find("Version") != std::string::npos; }))
        << runner.ScreenText();
  }
  // Let the screen finish before the key, as a caller reading it would.
  std::string before = callerScreen();
  int64_t last = NowMs();
  PumpUntil(pumps, [&] {
    const std::string now = callerScreen();
    if (now != before) before = now, last = NowMs();
    return NowMs() - last > 300;
  });
  send("q");

  if (r.line == Line::kActivated) {
    // The activator stays for the next caller; the door's end closes this one.
    EXPECT_TRUE(PumpUntil({[&] { runner.ReadOutput(5); }}, [&] { return !socketCaller.Pump(5); }));
    kill(-runner.Pid(), SIGTERM);
    runner.WaitExit(5000);
  } else {
    PumpUntil(pumps, [&] { return !runner.Running(); });
    EXPECT_EQ(runner.WaitExit(5000), 0) << runner.ScreenText();
  }
  if (!r.localScreen && r.line != Line::kStdio && r.line != Line::kLocal) {
    EXPECT_EQ(runner.ScreenText().find("Version"), std::string::npos) << runner.ScreenText();
  }
  const std::string log = ReadFile(root_ + "/srv/bbs/doors/tamlex/TAMLEX.LOG");
  EXPECT_NE(log.find(std::string(r.who) + " Loaded Tamlex"), std::string::npos) << log;
  EXPECT_NE(log.find("Tamlex Closes Down"), std::string::npos) << log;
}

const Recipe kRecipes[] = {
    {"stdio", Line::kStdio, false, false, "JANE DOE"},
    {"door32", Line::kFd3, true, true, "Jane Doe"},
    {"socket-activate", Line::kActivated, true, true, "Jane Doe"},
    {"serial", Line::kSerial, false, true, "JOHN SMITH"},
    {"tcp", Line::kConnectBack, false, true, "JANE DOE"},
    {"listen", Line::kListen, true, true, "JANE DOE"},
    {"check-local", Line::kLocal, false, true, "ALEX MORGAN"},
    {"check-listen", Line::kListen, true, true, "JANE DOE"},
    {"enigma-stdio", Line::kStdio, false, false, "JANE DOE"},
    {"enigma-socket", Line::kConnectBack, false, false, "JANE DOE"},
    {"magicka-stdio", Line::kStdio, false, false, "JANE DOE"},
    {"magicka-socket", Line::kFd3, true, true, "JANE DOE"},
};
INSTANTIATE_TEST_SUITE_P(Recipes, SetupGuide, ::testing::ValuesIn(kRecipes),
                         [](const ::testing::TestParamInfo<Recipe>& i) {
                           std::string n;
                           for (const char* p = i.param.run; *p; ++p)
                             if (*p != '-') n += *p;
                           return n;
                         });

}  // namespace
