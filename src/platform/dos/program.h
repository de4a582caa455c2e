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

// Last words: the lines saying why the program ends (a lost carrier, a line
// that cannot be opened, a drop file that cannot be read, a run-time error).
// ProgramLastWords records a line and writes it on standard error at once,
// unless standard error is the sysop's terminal (it would land on the full-screen
// display and vanish with it) or the caller's line. The holder of the sysop's
// terminal prints every recorded line on the terminal's normal screen after
// giving it back, so they are what the sysop reads last. A normal end records
// none.
void ProgramLastWords(const std::string& line);
// Records a line without writing it anywhere yet (the run-time error stop, which
// reports on the console itself).
void ProgramAddLastWords(const std::string& line);
const std::vector<std::string>& ProgramLastWordsList();
// The recorded lines as one text, each ended by a line feed, kept in a fixed
// buffer that a signal handler may write out.
const char* ProgramLastWordsText(size_t& length);
// The holder of the sysop's terminal names its descriptor when it takes it; the
// terminal is remembered after it is given back, for the reports that follow.
void ProgramSetSysopTerminal(int fd);
// True when fd is the sysop's terminal.
bool ProgramIsSysopTerminal(int fd);
// True when standard error is the caller's line: standard output carries the
// line and standard error is the same file.
bool ProgramStderrIsCallerLine();

// Runs before every delay, so that what was written before a pause is on the
// sysop's terminal while the pause lasts (the renderer registers its flush). It
// runs only on the thread that registered it.
using DelayHook = void (*)();
void ProgramSetDelayHook(DelayHook hook);

// When the caller's line is the program's standard output, messages meant for
// the console go to standard error instead.
void ProgramSetStdoutReserved(bool reserved);
bool ProgramStdoutReserved();

// SIGHUP and SIGTERM (the BBS hanging the door up) set this flag instead of
// killing the process; the door treats it as a lost carrier. The idle wait wakes
// when it is set.
bool ProgramHangupRequested();
void ProgramRequestHangup();  // what the signal handler does, without a signal
// True when the signal (SIGHUP or SIGTERM) arrived; both may, in either order.
bool ProgramHangupSignalled(int sig);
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
// ClockMs as of the system's last clock tick: next to free to read, never
// ahead of ClockMs and behind it by at most ClockTickMs (the test clock: 0).
uint64_t ClockMsBehind();
uint64_t ClockTickMs();
// Waits ms milliseconds (a pause of the idle wait, or an instant advance of the
// test clock); output held for sending goes out first.
void DelayMs(unsigned ms);
// Moves the test clock on by ms (nothing on the real clock).
void ClockAdvance(uint64_t ms);
void ClockUseTestTime(bool on);
bool ClockTestTime();

// Resets this module's state for tests.
void ProgramReset();

}  // namespace tamlex::platform::dos
