// The process around the program: parameters, environment, the end-of-program
// handler chain and the exit, the hangup signals and the clock.
#include "platform/dos/program.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>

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
};

ProgramState gProgram;

// The test clock. A caller's line is also watched from the emulated UART's own
// thread, which reads the clock, so the two values are atomic and kept outside
// the reset record.
std::atomic<bool> gTestTime{false};
std::atomic<uint64_t> gTestMs{0};

// Set from signal handlers, so kept outside the resettable record's plain fields.
volatile sig_atomic_t gHangup = 0;
int gHangupPipe[2] = {-1, -1};

// How the holder of the sysop's terminal gives it back; set once when the
// terminal is taken and read by a signal handler, so outside the reset record.
TerminalRestore gRestoreTerminal = nullptr;
TerminalRestore gRestoreTerminalEmergency = nullptr;

// SIGHUP and SIGTERM: note the hangup and wake the idle wait; nothing else is
// safe to do in a handler.
void OnHangupSignal(int) {
  int saved = errno;
  gHangup = 1;
  if (gHangupPipe[1] >= 0) {
    char b = 1;
    ssize_t n = write(gHangupPipe[1], &b, 1);
    (void)n;  // a full pipe already wakes the wait
  }
  errno = saved;
}

// Fatal signals: give the terminal back, then die of the same signal.
void OnFatalSignal(int sig) {
  if (gRestoreTerminalEmergency != nullptr) gRestoreTerminalEmergency();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Makes a descriptor non-blocking and close-on-exec.
void SetPipeFlags(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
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

// Number of program parameters.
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

// Drops every override.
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

// Flushes what was written and leaves (or hands the code to the test hook).
void ProgramExit(int code) {
  gProgram.lastExitCode = code;
  std::cout.flush();
  std::cerr.flush();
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

// Does what the hangup handler does.
void ProgramRequestHangup() { OnHangupSignal(SIGHUP); }

// Installs the hangup handlers with their self-pipe, ignores SIGPIPE and makes
// fatal signals restore the terminal before the process dies. SIGPIPE and
// SIGXFSZ (a file-size limit reached) are ignored, so the write fails with an
// error that the caller handles: a lost line, or the run-time error stop that
// gives the terminal back.
void ProgramInstallSignalHandlers() {
  if (gHangupPipe[0] < 0 && pipe(gHangupPipe) == 0) {
    SetPipeFlags(gHangupPipe[0]);
    SetPipeFlags(gHangupPipe[1]);
  }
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
uint64_t ClockMs() { return gTestTime.load() ? gTestMs.load() : RealMs(); }

// Waits ms milliseconds; in test time the clock jumps instead.
void DelayMs(unsigned ms) {
  if (gTestTime.load()) {
    gTestMs += ms;
    return;
  }
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Switches between the real clock and a test clock that only DelayMs moves.
void ClockUseTestTime(bool on) {
  gTestTime = on;
  gTestMs = 0;
}

// True while the test clock is in use.
bool ClockTestTime() { return gTestTime.load(); }

// Back to the state at start (the signal handlers stay installed).
void ProgramReset() {
  gProgram = ProgramState{};
  gTestTime = false;
  gTestMs = 0;
  gHangup = 0;
  if (gHangupPipe[0] >= 0) {
    char buf[64];
    while (read(gHangupPipe[0], buf, sizeof buf) > 0) {
    }
  }
}

}  // namespace tamlex::platform::dos
