// The process around the program: parameters, environment, the end-of-program
// handler chain and the exit, the hangup signals and the clock.
#include "platform/dos/program.h"

#include "base/reset.h"
#include "platform/dos/idle.h"
#include "base/visible.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

namespace tamlex::platform::dos {

namespace {

struct ProgramState {
  std::vector<std::string> params;
  std::map<std::string, std::string> envOverrides;
  ExitProc exitProc = nullptr;
  HaltHook haltHook = nullptr;
  int lastExitCode = 0;
  bool stdoutReserved = false;
  bool clockFixed = false;
  DosDateTime fixedTime{};
  std::vector<std::string> lastWords;
  bool haveSysopTerminal = false;
  dev_t sysopTerminal = 0;
  DelayHook delayHook = nullptr;
  std::thread::id delayThread;
  bool testTime = false;  // the test clock, which only DelayMs and ClockAdvance move
  uint64_t testMs = 0;
};

ProgramState gProgram;

// Set from signal handlers, so kept outside the resettable record's plain fields.
volatile sig_atomic_t gHangup = 0;
volatile sig_atomic_t gHangupBySighup = 0;
volatile sig_atomic_t gHangupBySigterm = 0;
int gHangupPipe[2] = {-1, -1};

// The last words as one text, for a signal handler to write out: filled when a
// line is recorded, never allocated in the handler.
char gLastWordsText[2048];
size_t gLastWordsLength = 0;

// How the holder of the sysop's terminal gives it back; set once when the
// terminal is taken and read by a signal handler, so outside the reset record.
TerminalRestore gRestoreTerminal = nullptr;
TerminalRestore gRestoreTerminalEmergency = nullptr;

// Notes the hangup and wakes the idle wait; sig is the signal that asked for
// it, 0 for none.
void NoteHangup(int sig) {
  int saved = errno;
  if (sig == SIGHUP) gHangupBySighup = 1;
  if (sig == SIGTERM) gHangupBySigterm = 1;
  gHangup = 1;
  if (gHangupPipe[1] >= 0) {
    char b = 1;
    ssize_t n = write(gHangupPipe[1], &b, 1);
    (void)n;  // a full pipe already wakes the wait
  }
  errno = saved;
}

// SIGHUP and SIGTERM: note the hangup and wake the idle wait; nothing else is
// safe to do in a handler.
void OnHangupSignal(int sig) { NoteHangup(sig); }

// Appends text to the signal-safe copy of the last words, as far as it fits.
void AppendLastWordsText(const char* text, size_t n) {
  for (size_t i = 0; i < n && gLastWordsLength < sizeof gLastWordsText; ++i) {
    gLastWordsText[gLastWordsLength++] = text[i];
  }
}

// The name of a fatal signal for the line that reports it.
const char* FatalSignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGINT: return "SIGINT";
    default: return "a signal";
  }
}

// Fatal signals: say which one stops the program, give the terminal back (its
// holder writes the last words after the restore), then die of the same signal.
// Only write() and copying: nothing here may allocate.
void OnFatalSignal(int sig) {
  const char* prefix = "Tamlex: stopped by ";
  const char* name = FatalSignalName(sig);
  AppendLastWordsText(prefix, std::strlen(prefix));
  AppendLastWordsText(name, std::strlen(name));
  AppendLastWordsText("\n", 1);
  if (gRestoreTerminalEmergency != nullptr) gRestoreTerminalEmergency();
  if (!ProgramIsSysopTerminal(STDERR_FILENO) && !ProgramStderrIsCallerLine()) {
    ssize_t n = write(STDERR_FILENO, gLastWordsText, gLastWordsLength);
    (void)n;
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

// The file identity of a descriptor: the device of a terminal, else the file.
bool SameOpenFile(int a, int b) {
  struct stat sa {}, sb {};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Monotonic milliseconds of the real clock.
uint64_t RealMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

// Stores the program parameters (argv[1..]).
void ParamsSet(const std::vector<std::string>& params) { gProgram.params = params; }

int ParamCount() { return static_cast<int>(gProgram.params.size()); }

// Parameter i, 1-based; empty outside the range.
std::string ParamStr(int i) {
  if (i < 1 || i > ParamCount()) return "";
  return gProgram.params[static_cast<size_t>(i - 1)];
}

// Environment value, a test override first; empty when unset.
std::string EnvGet(const std::string& name) {
  auto it = gProgram.envOverrides.find(name);
  if (it != gProgram.envOverrides.end()) return it->second;
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

// Overrides one environment name for this process's lookups.
void EnvOverride(const std::string& name, const std::string& value) {
  gProgram.envOverrides[name] = value;
}

void EnvClearOverrides() { gProgram.envOverrides.clear(); }

// The handler that runs first when the program ends.
ExitProc ExitProcGet() { return gProgram.exitProc; }

// Installs the handler that runs first when the program ends.
void ExitProcSet(ExitProc p) { gProgram.exitProc = p; }

// Takes handlers off the chain one at a time until none is left; a handler that
// puts back its predecessor keeps the chain going.
void ProgramRunExitChain() {
  while (gProgram.exitProc != nullptr) {
    ExitProc p = gProgram.exitProc;
    gProgram.exitProc = nullptr;
    p();
  }
  if (gRestoreTerminal != nullptr) gRestoreTerminal();
}

// Registers how the sysop's terminal is given back.
void ProgramSetTerminalRestore(TerminalRestore restore, TerminalRestore emergency) {
  gRestoreTerminal = restore;
  gRestoreTerminalEmergency = emergency;
}

// Records a line of last words and writes it on standard error unless the
// sysop's terminal or the caller's line is there.
void ProgramLastWords(const std::string& line) {
  ProgramAddLastWords(line);
  if (ProgramIsSysopTerminal(STDERR_FILENO) || ProgramStderrIsCallerLine()) return;
  std::fprintf(stderr, "%s\n", gProgram.lastWords.back().c_str());
  std::fflush(stderr);
}

// Records a line of last words for the end. A line may quote the text of a
// file (a path from Tamlex.CFG, a name from a drop file): its control bytes are
// kept as visible pairs, so that nothing in it acts on the terminal it ends on.
void ProgramAddLastWords(const std::string& line) {
  gProgram.lastWords.push_back(base::TerminalSafeText(line));
  const std::string& kept = gProgram.lastWords.back();
  AppendLastWordsText(kept.data(), kept.size());
  AppendLastWordsText("\n", 1);
}

const std::vector<std::string>& ProgramLastWordsList() { return gProgram.lastWords; }

// The recorded lines as one text in a fixed buffer.
const char* ProgramLastWordsText(size_t& length) {
  length = gLastWordsLength;
  return gLastWordsText;
}

// Remembers the terminal the sysop's screen is drawn on.
void ProgramSetSysopTerminal(int fd) {
  struct stat st {};
  gProgram.haveSysopTerminal = fd >= 0 && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
  gProgram.sysopTerminal = gProgram.haveSysopTerminal ? st.st_rdev : 0;
}

// True when fd is the terminal the sysop's screen is (or was) drawn on.
bool ProgramIsSysopTerminal(int fd) {
  struct stat st {};
  return gProgram.haveSysopTerminal && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == gProgram.sysopTerminal;
}

// True when standard error goes where the caller's line on standard output goes.
bool ProgramStderrIsCallerLine() {
  return gProgram.stdoutReserved && SameOpenFile(STDOUT_FILENO, STDERR_FILENO);
}

// Registers what runs before every delay, on the calling thread only.
void ProgramSetDelayHook(DelayHook hook) {
  gProgram.delayHook = hook;
  gProgram.delayThread = std::this_thread::get_id();
}

// Flushes what was written and leaves (or hands the code to the test hook).
void ProgramExit(int code) {
  gProgram.lastExitCode = code;
  std::fflush(nullptr);
  if (gProgram.haltHook != nullptr) gProgram.haltHook(code);
  _exit(code);
}

// Ends the program: the chain, the terminal restore, then the exit.
void ProgramHalt(int code) {
  gProgram.lastExitCode = code;
  ProgramRunExitChain();
  ProgramExit(code);
}

// Replaces the final exit step (tests).
void ProgramSetHaltHook(HaltHook hook) { gProgram.haltHook = hook; }

// The code the program is ending (or ended) with.
int ProgramLastExitCode() { return gProgram.lastExitCode; }

// Marks standard output as the caller's line.
void ProgramSetStdoutReserved(bool reserved) { gProgram.stdoutReserved = reserved; }

// True when standard output carries the caller's line.
bool ProgramStdoutReserved() { return gProgram.stdoutReserved; }

// True once SIGHUP or SIGTERM arrived (or a test asked for it).
bool ProgramHangupRequested() { return gHangup != 0; }

// Does what the hangup handler does, with no signal to name.
void ProgramRequestHangup() { NoteHangup(0); }

// Whether the signal asked for the hangup.
bool ProgramHangupSignalled(int sig) {
  if (sig == SIGHUP) return gHangupBySighup != 0;
  if (sig == SIGTERM) return gHangupBySigterm != 0;
  return false;
}

// Installs the hangup handlers with their self-pipe, ignores SIGPIPE and makes
// fatal signals restore the terminal before the process dies. SIGPIPE and
// SIGXFSZ (a file-size limit reached) are ignored, so the write fails with an
// error that the caller handles: a lost line, or the run-time error stop that
// gives the terminal back.
void ProgramInstallSignalHandlers() {
  // Both ends non-blocking and closed on exec.
  if (gHangupPipe[0] < 0 && pipe2(gHangupPipe, O_NONBLOCK | O_CLOEXEC) != 0) gHangupPipe[0] = gHangupPipe[1] = -1;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnHangupSignal;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  struct sigaction ign {};
  sigemptyset(&ign.sa_mask);
  ign.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ign, nullptr);
  sigaction(SIGXFSZ, &ign, nullptr);

  struct sigaction fatal {};
  sigemptyset(&fatal.sa_mask);
  fatal.sa_handler = OnFatalSignal;
  fatal.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGINT}) sigaction(sig, &fatal, nullptr);
}

// Read end of the hangup self-pipe.
int ProgramHangupFd() { return gHangupPipe[0]; }

// The local date and time, or the fixed test time.
void ClockNow(DosDateTime& out) {
  if (gProgram.clockFixed) {
    out = gProgram.fixedTime;
    return;
  }
  time_t now = time(nullptr);
  tm lt{};
  localtime_r(&now, &lt);
  out = DosDateTime{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec};
}

// Fixes the date and time that ClockNow reports.
void ClockFix(const DosDateTime& t) {
  gProgram.clockFixed = true;
  gProgram.fixedTime = t;
}

// Back to the real date and time.
void ClockUnfix() { gProgram.clockFixed = false; }

// Milliseconds since an arbitrary start.
uint64_t ClockMs() { return gProgram.testTime ? gProgram.testMs : RealMs(); }

// The same clock as of its last tick.
uint64_t ClockMsBehind() {
  if (gProgram.testTime) return gProgram.testMs;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// How far ClockMsBehind may lag, rounded up to whole milliseconds.
uint64_t ClockTickMs() {
  if (gProgram.testTime) return 0;
  static const uint64_t tick = [] {
    timespec res{};
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0) return uint64_t{10};
    return static_cast<uint64_t>(res.tv_sec) * 1000u + (static_cast<uint64_t>(res.tv_nsec) + 999999u) / 1000000u;
  }();
  return tick;
}

// Waits ms milliseconds as a pause of the idle wait (in test time the clock
// jumps instead of sleeping): what is held for sending goes out first, so a
// pause is where the screens catch up.
void DelayMs(unsigned ms) {
  if (gProgram.delayHook != nullptr && std::this_thread::get_id() == gProgram.delayThread) gProgram.delayHook();
  IdlePause(ms);
}

// Moves the test clock on; the real clock is not ours to move.
void ClockAdvance(uint64_t ms) {
  if (gProgram.testTime) gProgram.testMs += ms;
}

// Switches between the real clock and a test clock that only DelayMs moves.
void ClockUseTestTime(bool on) {
  gProgram.testTime = on;
  gProgram.testMs = 0;
}

// True while the test clock is in use.
bool ClockTestTime() { return gProgram.testTime; }

// Back to the state at start (the signal handlers stay installed).
void ProgramReset() {
  gProgram = ProgramState{};
  gHangup = 0;
  gHangupBySighup = 0;
  gHangupBySigterm = 0;
  gLastWordsLength = 0;
  if (gHangupPipe[0] >= 0) {
    char buf[64];
    while (read(gHangupPipe[0], buf, sizeof buf) > 0) {
    }
  }
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kDos, 0, [] {
  ProgramReset();
  EnvClearOverrides();
}};
}  // namespace

}  // namespace tamlex::platform::dos
