/*
 * Runs a program on a pseudo-terminal and feeds its output to a terminal model, so a test can type
 * keys and read the screen as text. Output reaches the model only while something pumps: the wait
 * methods do so in a loop, and sending does so when the pty takes no more bytes. PtySession starts
 * and reaps its own child, while PtyTerminal only holds an open pty pair and its path. Both keep
 * the raw bytes next to the grid.
 */
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {

// The steady clock keeps deadlines right when the system time is changed.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Writes bytes to a non-blocking pty master, letting pump read what the other
// side writes meanwhile so that neither end blocks; gives up after 2 s.
template <typename Pump>
void WriteAllPumping(int fd, const std::string& bytes, Pump pump) {
  size_t off = 0;
  const int64_t deadline = NowMs() + 2000;
  while (off < bytes.size() && NowMs() < deadline) {
    const ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n > 0) {
      off += static_cast<size_t>(n);
    } else {
      // A full pty makes the write fail at once, so the wait happens inside pump. Other write
      // errors take the same path until the deadline, and unsent bytes are then dropped without a
      // report.
      pump();
    }
  }
}

}  // namespace

std::string BinaryPath(const std::string& name) { return std::string(TAMLEX_BINARY_DIR) + "/" + name; }

PtySession::PtySession(int rows, int cols) : grid_(new VTermGrid(rows, cols)), rows_(rows), cols_(cols) {}

PtySession::~PtySession() {
  // A child that was already reaped is skipped, since its pid may belong to another process by
  // now.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (master_ >= 0) close(master_);
}


bool PtySession::Start(const std::string& exe, const std::vector<std::string>& args,
                       const std::string& cwd, const std::map<std::string, std::string>& env) {
  struct winsize ws = {};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(cols_);
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // _exit leaves the forked copy without running the test process's exit handlers or flushing
    // its buffers a second time.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    for (const auto& [k, v] : env) {
      // An empty value removes the variable from the child's environment instead of setting it to
      // nothing.
      if (v.empty())
        unsetenv(k.c_str());
      else
        setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  // Pump reads until nothing is left, which would block forever on a blocking descriptor.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

void PtySession::Send(const std::string& bytes) {
  WriteAllPumping(master_, bytes, [this] { Pump(10); });
}

// False means the terminal has ended; a timeout with no output still returns true.
bool PtySession::Pump(int timeoutMs) {
  struct pollfd p = {master_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return true;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      raw_.append(buf, static_cast<size_t>(n));
      grid_->Feed(std::string(buf, static_cast<size_t>(n)));
      const std::string replies = grid_->TakeReplies();
      // Send may call Pump again from here; that is harmless to buf, whose bytes are already
      // stored and fed.
      if (answers_ && !replies.empty()) Send(replies);
      continue;
    }
    // Linux reports EIO on the master once the last slave descriptor is closed, so that error
    // counts as the end.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    return true;
  }
}

// Text already on the screen matches at once, even if it was drawn before the last key was sent.
bool PtySession::WaitForText(const std::string& text, int timeoutMs) {
  int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    if (ScreenText().find(text) != std::string::npos) return true;
    int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    if (!Pump(static_cast<int>(left < 50 ? left : 50))) return ScreenText().find(text) != std::string::npos;
  }
}

// Quiet means no new bytes for quietMs, counted from the call, so a program slower than that to
// react also passes. An ended terminal counts as quiet.
bool PtySession::WaitQuiet(int quietMs, int timeoutMs) {
  int64_t deadline = NowMs() + timeoutMs;
  size_t seen = raw_.size();
  int64_t lastChange = NowMs();
  while (NowMs() < deadline) {
    if (!Pump(20)) return true;
    if (raw_.size() != seen) {
      seen = raw_.size();
      lastChange = NowMs();
    } else if (NowMs() - lastChange >= quietMs) {
      return true;
    }
  }
  return false;
}

// Pumping lets a child that is still writing finish. Returns -1 on timeout and 128 plus the signal
// number for a killed child, so SIGKILL (9) gives 137.
int PtySession::WaitExit(int timeoutMs) {
  int64_t deadline = NowMs() + timeoutMs;
  while (!exited_) {
    Pump(20);
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      // Take what is still buffered in the pty.
      for (int i = 0; i < 5; ++i) Pump(10);
      break;
    }
    if (NowMs() > deadline) return -1;
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

int PtySession::HangUpAndWait(int timeoutMs) {
  // Closing the only master end hangs up the terminal, which sends the child's session SIGHUP.
  close(master_);
  master_ = -1;
  int64_t deadline = NowMs() + timeoutMs;
  while (NowMs() < deadline) {
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
      exited_ = true;
      return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }
    // poll ignores a negative descriptor, so this is just a 20 ms sleep.
    struct pollfd none = {-1, 0, 0};
    poll(&none, 1, 20);
  }
  return -1;
}

bool PtySession::Running() {
  if (exited_) return false;
  // Reaping here stores the status, which a later WaitExit returns without waiting again.
  if (waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
  return !exited_;
}

std::string PtySession::Row(int row) const { return Utf8(grid_->Row(row)); }

std::string PtySession::ScreenText() const {
  std::string all;
  for (int r = 1; r <= rows_; ++r) {
    all += Row(r);
    all += '\n';
  }
  return all;
}

PtyTerminal::PtyTerminal(int rows, int cols) : grid_(new VTermGrid(rows, cols)), rows_(rows), cols_(cols) {
  grid_->ModelAltScreen();
}

PtyTerminal::~PtyTerminal() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

// Opens the pty pair; the test keeps its slave end open so that the terminal
// stays there when the program lets go of it.
bool PtyTerminal::Open() {
  struct winsize ws = {};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(cols_);
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return false;
  // Programs the test starts must not inherit these descriptors, or they would hold the terminal
  // open themselves.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  const char* name = ttyname(slave_);
  if (name == nullptr) return false;
  path_ = name;
  return true;
}

void PtyTerminal::Send(const std::string& bytes) {
  WriteAllPumping(master_, bytes, [this] { Pump(10); });
}

// Unlike the session's Pump, this neither answers terminal queries nor reports an end.
void PtyTerminal::Pump(int timeoutMs) {
  struct pollfd p = {master_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return;
    raw_.append(buf, static_cast<size_t>(n));
    grid_->Feed(std::string(buf, static_cast<size_t>(n)));
  }
}

std::string PtyTerminal::ScreenText() const {
  std::string all;
  for (int r = 1; r <= rows_; ++r) {
    all += Utf8(grid_->Row(r));
    all += '\n';
  }
  return all;
}
