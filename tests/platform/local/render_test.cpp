// The renderer and the terminal keyboard on a real pseudo-terminal: what the
// terminal shows is read back through a terminal emulator, and keys typed on
// the terminal arrive in the DOS shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/dos/dosfile.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/local/keyboard.h"
#include "platform/local/screen.h"
#include "support/test_support.h"
#include "support/vterm_screen.h"
#include "platform/local/screen_testing.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;

namespace {

// Written to the terminal after a flush so that the reader knows where the
// renderer's output ends (an APC string, which the emulator ignores).
const std::string kMarker = "\x1b_tamlex-end\x1b\\";

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    unsetenv("LINES");
    unsetenv("COLUMNS");
    EnvOverride("TERM", "xterm-256color");
    winsize ws{};
    ws.ws_row = kScreenRows;
    ws.ws_col = kScreenCols;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    ASSERT_TRUE(ScreenRendererStart(ttyname(slave_)));
    ASSERT_TRUE(ScreenRendererActive());
    ASSERT_TRUE(Collect().find("\x1b[?1049h") != std::string::npos);  // full-screen mode
  }
  void TearDown() override {
    ScreenRendererStop();
    close(master_);
    close(slave_);
  }

  // Everything the renderer sent since the last call, up to the marker. The
  // pty hands data over asynchronously, so this waits on poll() for it.
  std::string Collect() {
    EXPECT_EQ(write(slave_, kMarker.data(), kMarker.size()), static_cast<ssize_t>(kMarker.size()));
    std::string got;
    while (got.find(kMarker) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) {
        ADD_FAILURE() << "terminal output stopped before the marker";
        break;
      }
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    size_t at = got.find(kMarker);
    if (at != std::string::npos) got.erase(at);
    return got;
  }

  // Types bytes on the terminal and reads the keys they give, waiting in the
  // real idle wait (which returns as soon as input arrives).
  std::string TypeAndRead(const std::string& typed, size_t expectedBytes) {
    IdleReset();
    KeyboardReset();
    ClockUseTestTime(false);
    EXPECT_EQ(write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string keys;
    for (int rounds = 0; rounds < 20 && keys.size() < expectedBytes; ++rounds) {
      while (KeyboardKeyPressed()) keys.push_back(static_cast<char>(KeyboardReadKey()));
      if (keys.size() < expectedBytes) IdleWait(500);
    }
    return keys;
  }

  int master_ = -1;
  int slave_ = -1;
};

TEST_F(RenderTest, CellsColoursAndCursorReachTheTerminal) {
  VTermGrid grid(kScreenRows, kScreenCols);
  ScreenSetTextColor(14);
  ScreenSetTextBackground(1);
  ScreenWrite("\xC9\xCD\xBB");  // double frame corner and line
  ScreenGotoXY(5, 3);
  ScreenSetTextColor(16 + 4);
  ScreenSetTextBackground(0);
  ScreenWrite(std::string("\x01\x00\xE1", 3));
  // The bottom right cell, set directly: writing there would scroll the model.
  ScreenMutable().cells[kScreenRows - 1][kScreenCols - 1] = ScreenCell{'Z', 0x72};
  ScreenGotoXY(10, 4);
  ScreenFlush();
  grid.Feed(Collect());

  struct Cell {
    int col, row;
    char32_t ch;
    int fg, bg;
    bool blink;
  };
  const Cell cells[] = {
      {1, 1, U'\u2554', 11, 4, false}, {2, 1, U'\u2550', 11, 4, false},
      {3, 1, U'\u2557', 11, 4, false}, {5, 3, U'\u263A', 1, 0, true},
      {6, 3, U' ', 1, 0, true},        {7, 3, U'\u00DF', 1, 0, true},
      {80, 25, U'Z', 2, 7, false},
  };
  for (const Cell& c : cells) {
    EXPECT_EQ(grid.Char(c.col, c.row), c.ch) << c.col << "," << c.row;
    EXPECT_EQ(grid.Fg(c.col, c.row), c.fg) << c.col << "," << c.row;
    EXPECT_EQ(grid.Bg(c.col, c.row), c.bg) << c.col << "," << c.row;
    EXPECT_EQ(grid.Blink(c.col, c.row), c.blink) << c.col << "," << c.row;
  }
  EXPECT_EQ(grid.Char(4, 1), U' ');
  EXPECT_EQ(grid.CursorCol(), 10);
  EXPECT_EQ(grid.CursorRow(), 4);

  // A second flush sends only the changed cell.
  ScreenGotoXY(2, 1);
  ScreenSetTextColor(15);
  ScreenSetTextBackground(1);
  ScreenWriteChar('\xCB');
  ScreenFlush();
  std::string second = Collect();
  grid.Feed(second);
  EXPECT_EQ(grid.Char(2, 1), U'\u2566');
  EXPECT_EQ(grid.Fg(2, 1), 15);
  EXPECT_EQ(grid.Char(1, 1), U'\u2554');
  EXPECT_EQ(second.find("\xe2\x95\x94"), std::string::npos) << "unchanged cell sent again";
  EXPECT_LT(second.size(), 100u);  // a full repaint is thousands of bytes
  EXPECT_EQ(Collect(), "");  // nothing changed, nothing sent
  ScreenFlush();
  EXPECT_EQ(Collect(), "");
}

TEST_F(RenderTest, StopLeavesFullScreenMode) {
  ScreenRendererStop();
  EXPECT_FALSE(ScreenRendererActive());
  EXPECT_NE(Collect().find("\x1b[?1049l"), std::string::npos);
  ScreenFlush();  // harmless without a terminal
}

TEST_F(RenderTest, HaltAndRunTimeErrorRestoreTheTerminal) {
  Collect();
  EXPECT_EQ(RunUntilHalt([] { ProgramHalt(0); }), 0);
  EXPECT_FALSE(ScreenRendererActive());
  EXPECT_NE(Collect().find("\x1b[?1049l"), std::string::npos);

  ASSERT_TRUE(ScreenRendererStart(ttyname(slave_)));
  Collect();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunUntilHalt([] { RunTimeError(101, "USERS.BBS"); }), 101);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ScreenRendererActive());
  EXPECT_NE(Collect().find("\x1b[?1049l"), std::string::npos);
}

TEST_F(RenderTest, LastWordsFollowTheRestoreOnTheNormalScreen) {
  VTermGrid grid(kScreenRows, kScreenCols);
  grid.ModelAltScreen();
  grid.Feed("\x1b[?1049h");  // where the fixture's start left the terminal
  ScreenWrite("the door's own screen");
  ScreenFlush();
  grid.Feed(Collect());
  EXPECT_EQ(grid.Char(1, 1), U't');
  ProgramAddLastWords("Carrier Dropped, returning to BBS.");
  ProgramAddLastWords("Tamlex: SIGTERM ended the session");
  ScreenRendererStop();
  const std::string out = Collect();
  grid.Feed(out);
  EXPECT_LT(out.find("\x1b[?1049l"), out.find("Carrier Dropped")) << "written after the terminal is given back";
  std::string normal;
  for (int r = 1; r <= 3; ++r) normal += Utf8(grid.Row(r)).substr(0, 40) + "|";
  EXPECT_EQ(normal, "Carrier Dropped, returning to BBS.      |Tamlex: SIGTERM ended the session       |"
                    "                                        |");
}

TEST_F(RenderTest, DelayShowsWhatWasWrittenFirst) {
  Collect();
  ScreenWrite("pausing");
  DelayMs(2000);  // test time: no sleep, but the terminal is brought up to date
  VTermGrid grid(kScreenRows, kScreenCols);
  grid.Feed(Collect());
  EXPECT_EQ(Utf8(grid.Row(1)).substr(0, 7), "pausing");
}

// The start-up errors ring the bell twice before their line and twice after
// it: every bell reaches the terminal, in its place between the cells.
TEST_F(RenderTest, EachBellRingsInItsPlace) {
  Collect();
  ScreenWrite("\a\a");
  ScreenWriteLine("ERROR: Cannot load DOOR.SYS");
  ScreenWrite("\a\a");
  DelayMs(2000);
  const std::string out = Collect();
  const size_t text = out.find("ERROR: Cannot load DOOR.SYS");
  ASSERT_NE(text, std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(text), '\a'), 2) << out;
  EXPECT_EQ(std::count(out.begin() + static_cast<std::ptrdiff_t>(text), out.end(), '\a'), 2) << out;
}

TEST_F(RenderTest, TerminalThatCannotHoldTheScreenIsLeftAlone) {
  ScreenRendererStop();
  struct {
    const char* name;
    const char* term;
    unsigned short rows, cols;
    const char* why;
  } const kCases[] = {
      {"too few rows", "xterm-256color", 23, 80, "the terminal has 80x23 cells"},
      {"too few columns", "xterm-256color", 25, 79, "the terminal has 79x25 cells"},
      {"no cursor addressing", "dumb", 25, 80, "TERM=dumb cannot place the cursor"},
      {"unknown type", "tamlex-no-such-term", 25, 80, "TERM=tamlex-no-such-term is not a terminal type this system knows"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EnvOverride("TERM", c.term);
    winsize ws{};
    ws.ws_row = c.rows;
    ws.ws_col = c.cols;
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    termios before{}, after{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    std::string why;
    EXPECT_FALSE(ScreenRendererStart(ttyname(slave), &why));
    EXPECT_FALSE(ScreenRendererActive());
    EXPECT_EQ(why, c.why);
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
                before.c_lflag == after.c_lflag && std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0)
        << "the terminal's modes were changed";
    const char marker = '.';
    ASSERT_EQ(write(slave, &marker, 1), 1);
    char buf[64];
    pollfd p{master, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_EQ(read(master, buf, sizeof buf), 1) << "the renderer wrote to a terminal it did not take";
    close(master);
    close(slave);
  }
  std::string why;
  EXPECT_FALSE(ScreenRendererStart("/dev/null", &why));
  EXPECT_EQ(why, "/dev/null is not a terminal");
  EnvOverride("TERM", "xterm-256color");
}

TEST_F(RenderTest, FatalSignalRestoresTerminalThenKills) {
  ScreenRendererStop();
  Collect();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ProgramSetHaltHook(nullptr);
    // The line also goes to standard error; keep it out of the test's output.
    if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(4);
    if (!ScreenRendererStart(ttyname(slave_))) _exit(2);
    ProgramInstallSignalHandlers();
    raise(SIGINT);
    _exit(3);  // not reached: the signal is raised again with its default action
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  std::string out = Collect();
  size_t enter = out.find("\x1b[?1049h");
  size_t leave = out.find("\x1b[?1049l");
  ASSERT_NE(enter, std::string::npos);
  EXPECT_NE(leave, std::string::npos);
  EXPECT_GT(leave, enter);
  // The signal is named on the normal screen, after the restore.
  EXPECT_GT(out.find("Tamlex: stopped by SIGINT"), leave) << out;
  EXPECT_NE(out.find("Tamlex: stopped by SIGINT"), std::string::npos) << out;
}

TEST_F(RenderTest, TerminalKeysArriveInDosShape) {
  Collect();
  struct Case {
    const char* name;
    std::string typed;
    std::string keys;
  };
  const Case cases[] = {
      {"letters and enter", "aB\r", "aB\r"},
      {"cursor keys", "\x1bOA\x1bOB\x1bOD\x1bOC", KeyExtended(kScanUp) + KeyExtended(kScanDown) +
                                                   KeyExtended(kScanLeft) + KeyExtended(kScanRight)},
      {"function keys", "\x1bOP\x1b[15~\x1b[21~", KeyExtended(kScanF1) + KeyExtended(kScanF5) +
                                                    KeyExtended(kScanF10)},
      {"editing keys", "\x1b[3~\x1b[2~\x1bOH\x1bOF\x1b[5~\x1b[6~",
       KeyExtended(kScanDel) + KeyExtended(kScanIns) + KeyExtended(kScanHome) +
           KeyExtended(kScanEnd) + KeyExtended(kScanPgUp) + KeyExtended(kScanPgDn)},
      {"backspace as DEL or BS", "\x7f\b", "\b\b"},
      {"keypad enter", "\x1bOM", "\r"},
      {"UTF-8 back to CP437", "\xc3\xa9\xe2\x96\x91", "\x82\xb0"},
      {"no CP437 form is dropped", "\xe2\x82\xac" "x", "x"},
      {"control keys", "\x01\x0e\x03", "\x01\x0e\x03"},
      {"lone escape", "\x1b", "\x1b"},
      {"Alt-H as escape and h", "\x1bh\x1bH", KeyExtended(kScanAltH) + KeyExtended(kScanAltH)},
      {"escape and another letter", "\x1bx", "\x1bx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TypeAndRead(c.typed, c.keys.size()), c.keys) << c.name;
  }
}

int gHangups = 0;
void CountHangup() { ++gHangups; }

// A hot key typed behind keys the program has not read yet is still acted on at
// once, when a wait for something else looks at the keyboard, and only once.
TEST_F(RenderTest, HotKeyBehindUnreadKeysIsTakenAtOnce) {
  Collect();
  IdleReset();
  KeyboardReset();
  ClockUseTestTime(false);
  gHangups = 0;
  KeyboardSetHotKey(kScanAltH, CountHangup);
  ASSERT_EQ(write(master_, "ab", 2), 2);
  for (int i = 0; i < 50 && !KeyboardKeyPressed(); ++i) IdleWait(100);
  ASSERT_EQ(write(master_, "\x1bh", 2), 2);
  for (int i = 0; i < 50 && gHangups == 0; ++i) {
    IdleLookAtKeys();
    if (gHangups == 0) IdleWait(100);
  }
  EXPECT_EQ(gHangups, 1);
  std::string keys;
  while (KeyboardKeyPressed()) keys.push_back(static_cast<char>(KeyboardReadKey()));
  EXPECT_EQ(keys, "ab") << "the hot key is not also delivered as a key";
  EXPECT_EQ(gHangups, 1);
}

TEST_F(RenderTest, IdleWaitFlushesBeforeSleeping) {
  Collect();
  ScreenWrite("waiting");
  IdleReset();
  ClockUseTestTime(false);
  KeyboardReset();
  const char typed = 'k';
  ASSERT_EQ(write(master_, &typed, 1), 1);
  IdleWait(5000);  // returns on the key
  VTermGrid grid(kScreenRows, kScreenCols);
  grid.Feed(Collect());
  EXPECT_EQ(grid.Char(1, 1), U'w');
  EXPECT_TRUE(KeyboardKeyPressed());
  EXPECT_EQ(KeyboardReadKey(), 'k');
}

}  // namespace
