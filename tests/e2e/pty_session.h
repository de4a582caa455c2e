// Runs the real tamlex binary on a pseudo-terminal and reads what it draws
// through libvterm, the way a sysop's terminal would show it.
#pragma once
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/vterm_screen.h"

class PtySession {
 public:
  PtySession(int rows = 25, int cols = 80);
  ~PtySession();
  // The terminal keeps a separate alternate screen (call before Start), so that
  // the screen after the program's end is the normal one it left behind.
  void ModelAltScreen() { grid_->ModelAltScreen(); }
  // The terminal answers what the program asks of it (a cursor position
  // report), as a caller's terminal on the program's stdio does; off by default.
  void AnswerQueries() { answers_ = true; }
  // The terminal shows code page 437 instead of UTF-8.
  void ShowCp437() { grid_->ShowCp437(); }
  // Starts exe with args in cwd; env adds to (or with an empty value removes from)
  // the inherited environment.
  bool Start(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
             const std::map<std::string, std::string>& env);
  void Send(const std::string& bytes);
  // Reads output until text shows anywhere on the screen, or timeoutMs passes.
  bool WaitForText(const std::string& text, int timeoutMs = 5000);
  // Reads output until none has arrived for quietMs (the program waits for a
  // key again), or timeoutMs passes.
  bool WaitQuiet(int quietMs = 250, int timeoutMs = 5000);
  // Reads output until the program ends; its exit code, or -1 on timeout.
  int WaitExit(int timeoutMs = 5000);
  // Closes the terminal as a sysop's window closing would; then the exit code
  // (-1 when the program is still running after timeoutMs).
  int HangUpAndWait(int timeoutMs = 5000);
  std::string ScreenText() const;  // all rows, '\n' between them, UTF-8
  std::string Row(int row) const;  // 1-based, UTF-8
  const VTermGrid& Grid() const { return *grid_; }
  const std::string& RawOutput() const { return raw_; }
  pid_t Pid() const { return pid_; }
  // The pty's master side, for waiting on it together with other descriptors.
  int MasterFd() const { return master_; }
  // Reads what has arrived, waiting at most timeoutMs; false once the pty closed.
  bool ReadOutput(int timeoutMs) { return Pump(timeoutMs); }
  // True while the program has not ended.
  bool Running();

 private:
  bool Pump(int timeoutMs);  // false when the pty is closed
  std::unique_ptr<VTermGrid> grid_;
  int rows_, cols_;
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  bool exited_ = false;
  bool answers_ = false;
  std::string raw_;
};

// A pseudo-terminal the test holds as a terminal of its own that a program opens
// by its path (TAMLEX_LOCAL_TTY); not the program's controlling terminal. What
// arrives is read through libvterm with the alternate screen modelled.
class PtyTerminal {
 public:
  PtyTerminal(int rows = 25, int cols = 80);
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;
  bool Open();
  const std::string& Path() const { return path_; }
  int MasterFd() const { return master_; }
  void Send(const std::string& bytes);
  // Reads what has arrived, waiting at most timeoutMs for the first bytes.
  void Pump(int timeoutMs);
  std::string ScreenText() const;  // all rows, '\n' between them, UTF-8
  const VTermGrid& Grid() const { return *grid_; }
  const std::string& RawOutput() const { return raw_; }

 private:
  std::unique_ptr<VTermGrid> grid_;
  int rows_, cols_;
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::string raw_;
};

// Path of a built program or file.
std::string BinaryPath(const std::string& name);
