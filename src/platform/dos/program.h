// The process around the program: its parameters, environment, end-of-program
// handler chain and exit; the clock and delays (an input that tests drive).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tamlex::platform::dos {

// Program parameters (argv[1..]) as the program sees them. 1-based like ParamStr.
void ParamsSet(const std::vector<std::string>& params);
int ParamCount();
std::string ParamStr(int i);  // "" outside 1..ParamCount()

// Environment lookup; "" when unset. Tests may override single names.
std::string EnvGet(const std::string& name);
void EnvOverride(const std::string& name, const std::string& value);
void EnvClearOverrides();

// End-of-program chain. A handler installs itself with ExitProcSet, keeping what
// ExitProcGet returned, and puts that back when it runs so the chain continues.
using ExitProc = void (*)();
ExitProc ExitProcGet();
void ExitProcSet(ExitProc p);
// Ends the program: runs the chain (each handler once), then leaves with code.
[[noreturn]] void ProgramHalt(int code);
// Tests replace the final step (the real one calls _exit) so that a halt can be
// observed in-process; the hook must not return (a test throws from it).
using HaltHook = void (*)(int code);
void ProgramSetHaltHook(HaltHook hook);
int ProgramLastExitCode();
// Runs the end-of-program chain and restores the terminal without leaving; the
// run-time error stop uses it before it reports.
void ProgramRunExitChain();
// Whoever holds the sysop's terminal registers how to give it back: `restore`
// runs after the exit chain, `emergency` from a fatal signal's handler (it may
// only use async-signal-safe calls). Either may be null.
using TerminalRestore = void (*)();
void ProgramSetTerminalRestore(TerminalRestore restore, TerminalRestore emergency);
// The final step of every ending: flushes standard output and leaves with code
// (or calls the halt hook).
[[noreturn]] void ProgramExit(int code);

// When the caller's line is the program's standard output, messages meant for
// the console go to standard error instead.
void ProgramSetStdoutReserved(bool reserved);
bool ProgramStdoutReserved();

// SIGHUP and SIGTERM (the BBS hanging the door up) set this flag instead of
// killing the process; the door treats it as a lost carrier. The idle wait wakes
// when it is set.
bool ProgramHangupRequested();
void ProgramRequestHangup();  // what the signal handler does; tests call it too
void ProgramInstallSignalHandlers();
// Read end of the self-pipe the hangup signal writes to (-1 before the handlers
// are installed); the idle wait watches it.
int ProgramHangupFd();

// Local date and time.
struct DosDateTime {
  int year, month, day, hour, minute, second;
};
// Clock source: real time unless a test fixes it.
void ClockNow(DosDateTime& out);
void ClockFix(const DosDateTime& t);
void ClockUnfix();
// Milliseconds since an arbitrary start; a test clock advances only by DelayMs.
uint64_t ClockMs();
// Waits ms milliseconds (real sleep, or an instant advance of the test clock).
void DelayMs(unsigned ms);
void ClockUseTestTime(bool on);
bool ClockTestTime();

// Resets this module's state for tests.
void ProgramReset();

}  // namespace tamlex::platform::dos
