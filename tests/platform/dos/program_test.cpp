// The process layer: the end-of-program chain and its order, the halt, the
// run-time error report, parameters, environment overrides and the clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dosfile.h"
#include "platform/dos/program.h"
#include "support/test_support.h"

using namespace tamlex::platform::dos;

namespace {

// Exercises the process-level services through their visible effects: exit codes, captured output,
// handler order and clock readings. RunUntilHalt lets a test halt the program and go on, handing
// back the exit code. The exit handlers take no arguments, so they report through the globals
// below, which SetUp clears before each test. Output tests capture the standard streams, or point
// the descriptors at a pseudo-terminal where the terminal behind them decides the result.
std::vector<std::string> gOrder;
// The predecessor each handler puts back. A test must fill it from ExitProcGet before it installs
// the handler with ExitProcSet, or the link to the earlier handler is lost.
ExitProc gSavedA = nullptr;
ExitProc gSavedB = nullptr;
// -1 is no code the tests halt with, so it means HandlerB has not run.
int gCodeSeenByHandler = -1;

// Two handlers that chain the way the door's handler does.
void HandlerA() {
  gOrder.push_back("A");
  // The halt goes on with whatever handler is set when this one returns, so putting the
  // predecessor back is what keeps the chain going.
  ExitProcSet(gSavedA);
}
void HandlerB() {
  gOrder.push_back("B");
  // The exit code must already be recorded while the handlers run, not only after the last one.
  gCodeSeenByHandler = ProgramLastExitCode();
  ExitProcSet(gSavedB);
}
// A handler that does not put its predecessor back ends the chain there.
void HandlerDropsChain() { gOrder.push_back("drop"); }

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    gOrder.clear();
    gSavedA = gSavedB = nullptr;
    gCodeSeenByHandler = -1;
  }
};

TEST_F(ProgramTest, HaltRunsChainLastInstalledFirstEachOnce) {
  gSavedA = ExitProcGet();
  ExitProcSet(HandlerA);
  // ExitProcGet returns HandlerA by now, so the chain is B, then A, then whatever was set before
  // the test, which the check below expects to be nothing.
  gSavedB = ExitProcGet();
  ExitProcSet(HandlerB);
  EXPECT_EQ(RunUntilHalt([] { ProgramHalt(7); }), 7);
  EXPECT_EQ(gOrder, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(gCodeSeenByHandler, 7);
  EXPECT_EQ(ExitProcGet(), nullptr);
  EXPECT_EQ(ProgramLastExitCode(), 7);
  // The chain is spent: a second halt runs nothing.
  EXPECT_EQ(RunUntilHalt([] { ProgramHalt(0); }), 0);
  EXPECT_EQ(gOrder.size(), 2u);
}

TEST_F(ProgramTest, HandlerThatKeepsNoPredecessorStopsChain) {
  gSavedA = ExitProcGet();
  ExitProcSet(HandlerA);
  // HandlerA is installed at this point but nobody saves it, so it is unreachable once this
  // handler runs and "A" must not show up in gOrder.
  ExitProcSet(HandlerDropsChain);
  EXPECT_EQ(RunUntilHalt([] { ProgramHalt(3); }), 3);
  EXPECT_EQ(gOrder, (std::vector<std::string>{"drop"}));
}

TEST_F(ProgramTest, RunTimeErrorRunsChainThenReports) {
  gSavedA = ExitProcGet();
  ExitProcSet(HandlerA);
  DosFile f;
  // An override wins over the real environment, so the empty value keeps Q unmapped even on a
  // machine that sets the variable.
  EnvOverride("TAMLEX_DRIVE_Q", "");
  int err = DosOpen(f, "Q:\\NOWHERE\\USERS.BBS", DosMode::kRead);
  ASSERT_EQ(err, kDosPathNotFound);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // DosCheck turns the failed open's code into a halt with the same number. The code goes to
  // standard output, and the file name with the reason goes to standard error.
  int code = RunUntilHalt([&] { DosCheck(err, "Q:\\NOWHERE\\USERS.BBS"); });
  std::string out = testing::internal::GetCapturedStdout();
  std::string errText = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 3);
  EXPECT_EQ(gOrder, (std::vector<std::string>{"A"}));
  EXPECT_EQ(out, "Runtime error 3\n");
  EXPECT_EQ(errText, "tamlex: Q:\\NOWHERE\\USERS.BBS: drive Q: is not mapped (set TAMLEX_DRIVE_Q)\n");
}

TEST_F(ProgramTest, RunTimeErrorGoesToStderrWhenStdoutCarriesTheLine) {
  // With standard output reserved for the caller's line, the "Runtime error" line has to move to
  // standard error, ahead of the detail line.
  ProgramSetStdoutReserved(true);
  DosText t;
  std::string line;
  bool atEof = false;
  ASSERT_EQ(DosTextReadLine(t, line, atEof), kDosFileNotOpen);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int code = RunUntilHalt([] { RunTimeError(103, "LOG.TXT"); });
  std::string out = testing::internal::GetCapturedStdout();
  std::string errText = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 103);
  EXPECT_EQ(out, "");
  EXPECT_EQ(errText, "Runtime error 103\ntamlex: LOG.TXT: file not open\n");
}

// A file name taken from Tamlex.CFG may hold terminal controls: the run-time
// error's lines and every line of last words show them as visible pairs on
// standard error and at the end.
TEST_F(ProgramTest, FileTextsInMessagesReachTheTerminalWithVisibleControls) {
  // The literal is split before "2J" because a hex escape takes in every hex digit that follows,
  // and '2' is one. 0x1b shows as ^[, and 0x9b, the same value with the high bit set, as \M-^[.
  const std::string path = "LOG\x1b]2;PWNED\x07\x1a\x1c\x9b" "2J.TXT";
  const std::string shown = "LOG^[]2;PWNED^G^Z^\\M-^[2J.TXT";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ProgramLastWords("Cannot open " + path);
  const int code = RunUntilHalt([&] { RunTimeError(103, path); });
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string errText = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 103);
  EXPECT_EQ(out, "Runtime error 103\n");
  EXPECT_EQ(errText, "Cannot open " + shown + "\ntamlex: " + shown + ": file not open\n");
  // The list holds all three lines in order, although the middle one went to standard output and
  // the others to standard error.
  EXPECT_EQ(ProgramLastWordsList(), (std::vector<std::string>{"Cannot open " + shown, "Runtime error 103",
                                                              "tamlex: " + shown + ": file not open"}));
  size_t length = 0;
  const std::string text(ProgramLastWordsText(length), length);
  EXPECT_EQ(text.find_first_of("\x1b\x07\x1a\x1c\x9b"), std::string::npos) << text;
}

TEST_F(ProgramTest, DosCheckPassesSuccess) {
  // -1 is RunUntilHalt's answer when the function returned without halting.
  EXPECT_EQ(RunUntilHalt([] { DosCheck(kDosOk, "X"); }), -1);
}

TEST_F(ProgramTest, ParamsAreOneBased) {
  ParamsSet({"/L", "-Z", "C:\\BBS"});
  EXPECT_EQ(ParamCount(), 3);
  EXPECT_EQ(ParamStr(1), "/L");
  EXPECT_EQ(ParamStr(3), "C:\\BBS");
  // Index 0 and an index past ParamCount give an empty string rather than an error.
  EXPECT_EQ(ParamStr(0), "");
  EXPECT_EQ(ParamStr(4), "");
}

TEST_F(ProgramTest, EnvironmentOverridesWinAndClear) {
  EXPECT_NE(EnvGet("PATH"), "");
  EnvOverride("PATH", "over");
  EnvOverride("TAMLEX_TEST_UNSET_NAME", "set");
  EXPECT_EQ(EnvGet("PATH"), "over");
  EXPECT_EQ(EnvGet("TAMLEX_TEST_UNSET_NAME"), "set");
  EnvClearOverrides();
  // The real PATH differs between machines, so the check is only that the override is gone. The
  // test needs a non-empty PATH to start with.
  EXPECT_NE(EnvGet("PATH"), "over");
  EXPECT_EQ(EnvGet("TAMLEX_TEST_UNSET_NAME"), "");
}

TEST_F(ProgramTest, TestClockMovesOnlyByDelay) {
  uint64_t start = ClockMs();
  DelayMs(250);
  DelayMs(5);
  // The exact sum, 250 + 5, shows that no real time leaks into the test clock.
  EXPECT_EQ(ClockMs() - start, 255u);
  DosDateTime fixed{1996, 2, 29, 23, 59, 58};
  ClockFix(fixed);
  DosDateTime now{};
  ClockNow(now);
  EXPECT_EQ(now.year, 1996);
  EXPECT_EQ(now.day, 29);
  EXPECT_EQ(now.second, 58);
  ClockUnfix();
  ClockNow(now);
  // Once unfixed, the date follows the machine's calendar again, so only a lower bound can be
  // checked.
  EXPECT_GE(now.year, 2024);
}

// Everything readable on fd now (it must be non-blocking).
std::string Drain(int fd) {
  // With nothing left, a non-blocking read returns -1 and ends the loop; end of file and errors
  // end it the same way.
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  return got;
}

// Standard error pointed at fd while fn runs.
template <typename Fn>
void WithStderrOn(int fd, Fn&& fn) {
  // Text still buffered belongs to the old target and must leave before the descriptor changes.
  // The second flush does the same for what fn wrote, before standard error is put back.
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  fn();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
}

TEST_F(ProgramTest, LastWordsGoToStandardErrorAtOnceAndStayForTheEnd) {
  testing::internal::CaptureStderr();
  ProgramLastWords("Carrier Dropped, returning to BBS.");
  ProgramAddLastWords("Runtime error 2");  // kept for the end only
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Carrier Dropped, returning to BBS.\n");
  EXPECT_EQ(ProgramLastWordsList(),
            (std::vector<std::string>{"Carrier Dropped, returning to BBS.", "Runtime error 2"}));
  size_t length = 0;
  const char* text = ProgramLastWordsText(length);
  EXPECT_EQ(std::string(text, length), "Carrier Dropped, returning to BBS.\nRuntime error 2\n");
  ProgramReset();
  EXPECT_TRUE(ProgramLastWordsList().empty());
  ProgramLastWordsText(length);
  EXPECT_EQ(length, 0u);
}

TEST_F(ProgramTest, LastWordsWaitWhenStandardErrorIsTheSysopsTerminalOrTheCallersLine) {
  // Whatever is written to the slave can be read at the master, so an empty Drain proves that
  // nothing appeared on the terminal.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFL, O_NONBLOCK);
  ProgramSetSysopTerminal(slave);
  WithStderrOn(slave, [] {
    // Standard error is a different descriptor number from slave here, so the terminal itself has
    // to be recognised, not the number.
    EXPECT_TRUE(ProgramIsSysopTerminal(STDERR_FILENO));
    ProgramLastWords("on the sysop's terminal");
  });
  EXPECT_EQ(Drain(master), "") << "written behind the full-screen display";
  ProgramSetSysopTerminal(-1);
  EXPECT_FALSE(ProgramIsSysopTerminal(slave));

  // Standard output carries the caller's line and standard error is the same
  // terminal: the caller is not told.
  const int savedOut = dup(STDOUT_FILENO);
  std::fflush(stdout);
  dup2(slave, STDOUT_FILENO);
  WithStderrOn(slave, [] {
    EXPECT_FALSE(ProgramStderrIsCallerLine()) << "standard output is not the caller's yet";
    ProgramSetStdoutReserved(true);
    EXPECT_TRUE(ProgramStderrIsCallerLine());
    ProgramLastWords("on the caller's line");
  });
  dup2(savedOut, STDOUT_FILENO);
  close(savedOut);
  EXPECT_EQ(Drain(master), "");
  // Both messages were held back from the terminal but kept for the end.
  EXPECT_EQ(ProgramLastWordsList().size(), 2u);
  close(master);
  close(slave);
}

int gDelayHookRuns = 0;
void CountDelayHook() { ++gDelayHookRuns; }

TEST_F(ProgramTest, DelayHookRunsBeforeEveryDelayOnItsOwnThread) {
  gDelayHookRuns = 0;
  ProgramSetDelayHook(CountDelayHook);
  DelayMs(2000);
  // A delay of zero still runs the hook, which makes the count 2.
  DelayMs(0);
  EXPECT_EQ(gDelayHookRuns, 2);
  std::thread other([] { DelayMs(1); });
  other.join();
  EXPECT_EQ(gDelayHookRuns, 2) << "another thread never runs the screen's flush";
  ProgramReset();
  // Test time is switched on again after the reset, so the last delay stays on the test clock. The
  // count stays at 2 because the reset removed the hook.
  ClockUseTestTime(true);
  DelayMs(1);
  EXPECT_EQ(gDelayHookRuns, 2);
}

TEST_F(ProgramTest, HangupSignalsAreNamed) {
  ProgramInstallSignalHandlers();
  // A hang-up requested by the program itself is not a signal, so neither signal may be reported.
  ProgramRequestHangup();
  EXPECT_FALSE(ProgramHangupSignalled(SIGHUP));
  EXPECT_FALSE(ProgramHangupSignalled(SIGTERM));
  // raise returns only after the handler has run in this thread, so the flag can be checked at
  // once.
  raise(SIGHUP);
  EXPECT_TRUE(ProgramHangupSignalled(SIGHUP));
  EXPECT_FALSE(ProgramHangupSignalled(SIGTERM));
  raise(SIGTERM);
  EXPECT_TRUE(ProgramHangupSignalled(SIGTERM));
  ProgramReset();
  EXPECT_FALSE(ProgramHangupSignalled(SIGHUP));
}

TEST_F(ProgramTest, HangupRequestSetsFlagUntilReset) {
  ProgramInstallSignalHandlers();
  EXPECT_FALSE(ProgramHangupRequested());
  raise(SIGTERM);
  EXPECT_TRUE(ProgramHangupRequested());
  char b = 0;
  // The signal above has already made a byte available, so this read does not wait.
  EXPECT_EQ(read(ProgramHangupFd(), &b, 1), 1);  // the idle wait is woken too
  ProgramReset();
  EXPECT_FALSE(ProgramHangupRequested());
  // The request made from code sets the same flag as a signal does, and it works again after a
  // reset.
  ProgramRequestHangup();
  EXPECT_TRUE(ProgramHangupRequested());
}

}  // namespace
