// The caller's line and the sysop's screen, measured on the real tamlex binary:
// the sysop's terminal is a pseudo-terminal, the caller is the far end of an
// AF_UNIX socket pair or of a TCP connection, and the door runs on the FOSSIL
// driver and on the built-in UART driver side by side. The figures:
//   - waiting at the main prompt: wake-ups, system calls and CPU per second,
//     for a local logon, a FOSSIL caller and a UART caller (all threads);
//   - the same for a listen: line waiting for a telnet caller who never comes;
//   - start to the main prompt of a local logon with Enter typed at once,
//     against an ncursesw program that takes the terminal, draws and ends, and
//     one that goes the logon's way; back to back in an order that turns round,
//     and each after the same pause;
//   - the editor form: bytes and writes to the sysop's terminal against the
//     cells that changed, the system calls that send it to the caller, and the
//     time from the caller's Enter to its last byte (AF_UNIX and TCP);
//   - key to echo in a field editor (AF_UNIX and TCP);
//   - UART over FOSSIL for each figure.
// Wake-ups and CPU come from /proc/PID/task/*/schedstat; system calls are
// counted by tracing the door (ptrace) in windows of their own, so that the
// tracing never slows a timed figure.
//
// Usage: bench_caller_line TAMLEX TAMLEX_SETUP DEMO_DIR [IDLE_SECONDS] [ROUNDS]
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// ---------------------------------------------------------------------------
// Scheduler figures of every thread of a process.

struct TaskTotals {
  double cpuSeconds = 0;
  long long wakeups = 0;  // times a thread was put on a processor
};

// Sums /proc/PID/task/*/schedstat: run time in ns and the number of time slices.
TaskTotals ReadTaskTotals(pid_t pid) {
  TaskTotals t;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return t;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name + "/schedstat");
    unsigned long long ns = 0, waitNs = 0, slices = 0;
    if (in >> ns >> waitNs >> slices) {
      t.cpuSeconds += static_cast<double>(ns) / 1e9;
      t.wakeups += static_cast<long long>(slices);
    }
  }
  closedir(d);
  return t;
}

// The thread ids of a process.
std::vector<pid_t> Tasks(pid_t pid) {
  std::vector<pid_t> tids;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return tids;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') tids.push_back(static_cast<pid_t>(std::atoi(e->d_name)));
  }
  closedir(d);
  return tids;
}

// ---------------------------------------------------------------------------
// System calls of the door, counted by tracing every thread for a while.

struct SyscallCounts {
  long total = 0;
  long lineSends = 0;    // writes of any kind to the caller's descriptor
  long localWrites = 0;  // writes to the sysop's terminal
  long localBytes = 0;
  std::map<std::string, long> byName;
};

// The name of a system call the door makes, for the breakdown.
std::string SyscallName(long nr) {
  switch (nr) {
    case SYS_read: return "read";
    case SYS_write: return "write";
    case SYS_poll: return "poll";
    case SYS_ppoll: return "ppoll";
    case SYS_recvfrom: return "recvfrom";
    case SYS_sendto: return "sendto";
    case SYS_sendmsg: return "sendmsg";
    case SYS_writev: return "writev";
    case SYS_ioctl: return "ioctl";
    case SYS_rt_sigaction: return "rt_sigaction";
    case SYS_rt_sigprocmask: return "rt_sigprocmask";
    case SYS_futex: return "futex";
    case SYS_clock_nanosleep: return "clock_nanosleep";
    case SYS_nanosleep: return "nanosleep";
    case SYS_epoll_wait: return "epoll_wait";
    case SYS_select: return "select";
    case SYS_pselect6: return "pselect6";
    case SYS_clock_gettime: return "clock_gettime";
    case SYS_openat: return "openat";
    case SYS_close: return "close";
    case SYS_lseek: return "lseek";
    case SYS_fcntl: return "fcntl";
    case SYS_newfstatat: return "newfstatat";
    case SYS_fstat: return "fstat";
    default: return "nr" + std::to_string(nr);
  }
}

// Traces a process from Start to Stop on a thread of its own (ptrace requests
// must come from the thread that attached).
class Tracer {
 public:
  bool Start(pid_t pid, int lineFd, int localFd) {
    pid_ = pid;
    lineFd_ = lineFd;
    localFd_ = localFd;
    // A signal with an empty handler ends the tracer's wait without restarting it.
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);
    std::atomic<int> attached{0};
    thread_ = std::thread([this, &attached] { Run(attached); });
    while (attached.load() == 0) std::this_thread::yield();
    return attached.load() > 0;
  }
  SyscallCounts Stop() {
    stop_.store(true);
    while (!done_.load()) {
      pthread_kill(thread_.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
    return counts_;
  }

 private:
  void Count(pid_t tid) {
    user_regs_struct regs{};
    if (ptrace(PTRACE_GETREGS, tid, nullptr, &regs) != 0) return;
    bool& inCall = inCall_[tid];
    // Entry stops report -ENOSYS in rax on x86-64; the next stop is the exit.
    if (static_cast<long>(regs.rax) != -ENOSYS || inCall) {
      inCall = false;
      return;
    }
    inCall = true;
    const long nr = static_cast<long>(regs.orig_rax);
    if (nr == SYS_restart_syscall) return;  // the attach interrupted a wait
    ++counts_.total;
    ++counts_.byName[SyscallName(nr)];
    const bool isWrite = nr == SYS_write || nr == SYS_writev || nr == SYS_sendto || nr == SYS_sendmsg ||
                         nr == SYS_pwrite64 || nr == SYS_sendmmsg;
    const int fd = static_cast<int>(regs.rdi);
    if (isWrite && fd == lineFd_) ++counts_.lineSends;
    if (isWrite && fd == localFd_) {
      ++counts_.localWrites;
      if (nr == SYS_write) counts_.localBytes += static_cast<long>(regs.rdx);
    }
  }

  void Run(std::atomic<int>& attached) {
    for (pid_t tid : Tasks(pid_)) {
      if (ptrace(PTRACE_SEIZE, tid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE)) == 0) {
        ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
        live_.insert(tid);
      }
    }
    attached.store(live_.empty() ? -1 : 1);
    bool stopping = false;
    while (!live_.empty()) {
      if (stop_.load() && !stopping) {
        stopping = true;
        for (pid_t t : live_) ptrace(PTRACE_INTERRUPT, t, nullptr, nullptr);
      }
      int status = 0;
      const pid_t tid = waitpid(-1, &status, __WALL);
      if (tid <= 0) continue;
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        live_.erase(tid);
        continue;
      }
      if (!WIFSTOPPED(status)) continue;
      const int sig = WSTOPSIG(status);
      const int event = status >> 16;
      if (stopping) {
        // Any stop will do for the detach; a signal on its way is handed on.
        const int pass = (event == 0 && sig != (SIGTRAP | 0x80) && sig != SIGTRAP && sig != SIGSTOP) ? sig : 0;
        ptrace(PTRACE_DETACH, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
        live_.erase(tid);
        continue;
      }
      int deliver = 0;
      if (sig == (SIGTRAP | 0x80)) {
        Count(tid);
      } else if (event == PTRACE_EVENT_CLONE) {
        unsigned long child = 0;
        ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &child);
        live_.insert(static_cast<pid_t>(child));
      } else if (event == 0 && sig != SIGTRAP && sig != SIGSTOP) {
        deliver = sig;
      }
      ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    done_.store(true);
  }

  pid_t pid_ = -1;
  int lineFd_ = -1, localFd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
  std::set<pid_t> live_;
  std::map<pid_t, bool> inCall_;
  SyscallCounts counts_;
};

// ---------------------------------------------------------------------------
// The sysop's screen as a terminal shows it (libvterm).

class Screen {
 public:
  Screen() {
    vt_ = vterm_new(25, 80);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Screen() { vterm_free(vt_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  void Feed(const char* bytes, size_t n) { vterm_input_write(vt_, bytes, n); }
  // Every cell as character and colours, for comparing two moments.
  std::vector<std::string> Cells() const {
    std::vector<std::string> cells;
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        std::string s = std::to_string(cell.chars[0]) + "/";
        s += VTERM_COLOR_IS_INDEXED(&cell.fg) ? std::to_string(cell.fg.indexed.idx) : "d";
        s += "/";
        s += VTERM_COLOR_IS_INDEXED(&cell.bg) ? std::to_string(cell.bg.indexed.idx) : "d";
        s += cell.attrs.bold ? "b" : "";
        s += cell.attrs.blink ? "k" : "";
        cells.push_back(s);
      }
    }
    return cells;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

size_t CellsChanged(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i] ? 1 : 0;
  return n;
}

// ---------------------------------------------------------------------------
// The door with its two terminals.

enum class Line { kNone, kUnix, kTcp, kListen };

struct Door {
  pid_t pid = -1;
  int line = -1;        // the caller's end, -1 for a local logon
  int doorLineFd = -1;  // the door's descriptor number for the line
  int local = -1;       // the pty master
  std::string fromDoor;  // every byte the caller received
  std::string onScreen;  // every byte the sysop's terminal received
  Clock::time_point lastLineByte{};
  Screen screen;
  // Whether the sysop's bytes go through the terminal emulator as they come;
  // the start's timing only reads them, as it does for the reference.
  bool emulate = true;
};

// Reads whatever has arrived on either side, waiting at most ms for it.
void Pump(Door& d, int ms) {
  pollfd p[2] = {{d.local, POLLIN, 0}, {d.line, POLLIN, 0}};
  const nfds_t n = d.line >= 0 ? 2 : 1;
  if (poll(p, n, ms) <= 0) return;
  char buf[16384];
  if (p[0].revents & (POLLIN | POLLHUP)) {
    const ssize_t got = read(d.local, buf, sizeof buf);
    if (got > 0) {
      d.onScreen.append(buf, static_cast<size_t>(got));
      if (d.emulate) d.screen.Feed(buf, static_cast<size_t>(got));
    }
  }
  if (n == 2 && (p[1].revents & (POLLIN | POLLHUP))) {
    const ssize_t got = read(d.line, buf, sizeof buf);
    if (got > 0) {
      d.fromDoor.append(buf, static_cast<size_t>(got));
      d.lastLineByte = Clock::now();
    }
  }
}

// What the side the test types on has received.
const std::string& Seen(const Door& d) { return d.line >= 0 ? d.fromDoor : d.onScreen; }

// Pumps until text appears after offset from on the typing side, or ms pass.
bool WaitFor(Door& d, size_t from, const std::string& text, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (Seen(d).find(text, from) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    Pump(d, 5);
  }
  return true;
}

// Pumps until both sides have been silent for quietMs.
void WaitQuiet(Door& d, int quietMs) {
  size_t seen = d.fromDoor.size() + d.onScreen.size();
  auto last = Clock::now();
  while (Clock::now() - last < std::chrono::milliseconds(quietMs)) {
    Pump(d, 10);
    const size_t now = d.fromDoor.size() + d.onScreen.size();
    if (now != seen) {
      seen = now;
      last = Clock::now();
    }
  }
}

// Pumps for a while without expecting anything.
void PumpFor(Door& d, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) Pump(d, 100);
}

// Keys from the typing side: the caller's line, or the sysop's keyboard.
void Type(const Door& d, const std::string& s) {
  if (d.line >= 0) {
    (void)!send(d.line, s.data(), s.size(), MSG_NOSIGNAL);
  } else {
    (void)!write(d.local, s.data(), s.size());
  }
}

// A connected TCP pair on the loopback interface: the caller's end and the door's.
bool TcpPair(int& callerEnd, int& doorEnd) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(listener);
    return false;
  }
  callerEnd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool ok = connect(callerEnd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  doorEnd = ok ? accept(listener, nullptr, nullptr) : -1;
  close(listener);
  const int one = 1;
  setsockopt(callerEnd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return doorEnd >= 0;
}

// Starts tamlex in dir: the sysop's screen on a pty, the caller on a line of the
// given kind (none: a local logon with /L and Enter typed at once; listen: the
// door's own telnet listener on listenPort, with no caller yet).
bool StartDoor(Door& d, const std::string& tamlex, const std::string& dir, Line line, int listenPort = 0) {
  int callerEnd = -1, doorEnd = -1;
  if (line == Line::kUnix) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
    callerEnd = sv[0];
    doorEnd = sv[1];
    fcntl(callerEnd, F_SETFD, FD_CLOEXEC);
  } else if (line == Line::kTcp) {
    if (!TcpPair(callerEnd, doorEnd)) return false;
  }
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  d.pid = forkpty(&d.local, nullptr, nullptr, &ws);
  if (d.pid < 0) return false;
  if (d.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    setenv("RA", dir.c_str(), 1);
    if (line == Line::kListen) {
      setenv("TAMLEX_COM1", ("listen:127.0.0.1:" + std::to_string(listenPort)).c_str(), 1);
      execl(tamlex.c_str(), tamlex.c_str(), static_cast<char*>(nullptr));
    } else if (line != Line::kNone) {
      setenv("TAMLEX_COM1", ("fd:" + std::to_string(doorEnd)).c_str(), 1);
      execl(tamlex.c_str(), tamlex.c_str(), static_cast<char*>(nullptr));
    } else {
      execl(tamlex.c_str(), tamlex.c_str(), "/L", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  if (doorEnd >= 0) close(doorEnd);
  d.line = callerEnd;
  d.doorLineFd = doorEnd;
  return true;
}

// Quits at the main prompt (killing the door if it does not end) and closes both sides.
void StopDoor(Door& d) {
  Type(d, "q");
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  int status = 0;
  while (waitpid(d.pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(d.pid, SIGKILL);
      waitpid(d.pid, &status, 0);
      break;
    }
    Pump(d, 20);
  }
  if (d.line >= 0) close(d.line);
  close(d.local);
}

// The value at fraction q of the samples.
double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[i];
}

bool Fail(const Door& d, const char* step) {
  const std::string& seen = Seen(d);
  std::fprintf(stderr, "no answer to %s; last bytes: %s\n", step, seen.substr(seen.size() > 300 ? seen.size() - 300 : 0).c_str());
  return false;
}

// ---------------------------------------------------------------------------
// The measurements.

struct IdleFigures {
  bool measured = false;
  double wakeupsPerSecond = 0;
  double cpuPercent = 0;
  double syscallsPerSecond = 0;
  SyscallCounts calls;
};

struct FormFigures {
  bool measured = false;
  size_t bytesToCaller = 0;
  long sendsToCaller = 0;
  long localBytes = 0;
  long localWrites = 0;
  size_t cellsChanged = 0;
  std::vector<double> drawMs;  // caller's Enter to the form's last byte
  std::vector<double> echoMs;  // key to echo in the field editor
};

struct Run {
  std::string name;
  bool ok = false;
  IdleFigures idle;
  FormFigures form;
};

// Waits at the main prompt: wake-ups and CPU in one window, system calls in another.
IdleFigures MeasureIdle(Door& d, double seconds) {
  IdleFigures f;
  const TaskTotals before = ReadTaskTotals(d.pid);
  const auto start = Clock::now();
  PumpFor(d, seconds);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const TaskTotals after = ReadTaskTotals(d.pid);
  f.wakeupsPerSecond = static_cast<double>(after.wakeups - before.wakeups) / wall;
  f.cpuPercent = 100.0 * (after.cpuSeconds - before.cpuSeconds) / wall;

  Tracer tracer;
  if (tracer.Start(d.pid, d.doorLineFd, 1)) {
    const auto traceStart = Clock::now();
    PumpFor(d, seconds);
    const double traced = std::chrono::duration<double>(Clock::now() - traceStart).count();
    f.calls = tracer.Stop();
    f.syscallsPerSecond = static_cast<double>(f.calls.total) / traced;
  }
  f.measured = true;
  return f;
}

// Opens John Smith's record from the main prompt; with a tracer, counts what
// drawing the form costs. Returns the Enter-to-last-byte time.
bool OpenForm(Door& d, bool traced, FormFigures& form, double& drawMs) {
  size_t from = Seen(d).size();
  Type(d, "e");
  if (!WaitFor(d, from, "Please Enter Name To Edit :", 3000)) return Fail(d, "e at the main prompt");
  WaitQuiet(d, 100);
  // A caller's keys are typed one by one as each comes back; the sysop's
  // terminal shows an echoed blank as a cursor movement, so there the name is
  // typed at once.
  if (d.line < 0) Type(d, "John Smith");
  for (char c : std::string(d.line < 0 ? "" : "John Smith")) {
    from = Seen(d).size();
    Type(d, std::string(1, c));
    if (!WaitFor(d, from, std::string(1, c), 2000)) return Fail(d, "a key of the name");
  }
  WaitQuiet(d, 100);
  const std::vector<std::string> cellsBefore = d.screen.Cells();
  const size_t lineFrom = d.fromDoor.size();
  const size_t localFrom = d.onScreen.size();
  Tracer tracer;
  if (traced && !tracer.Start(d.pid, d.doorLineFd, 1)) return false;
  from = Seen(d).size();
  const auto enterAt = Clock::now();
  Type(d, "\r");
  const bool drawn = WaitFor(d, from, "Full Name", 5000) || Fail(d, "Enter after the name");
  WaitQuiet(d, traced ? 400 : 200);
  if (traced) {
    const SyscallCounts c = tracer.Stop();
    form.sendsToCaller = c.lineSends;
    form.localWrites = c.localWrites;
    form.localBytes = c.localBytes;
    form.bytesToCaller = d.fromDoor.size() - lineFrom;
    form.cellsChanged = CellsChanged(cellsBefore, d.screen.Cells());
    if (d.line < 0) form.localBytes = static_cast<long>(d.onScreen.size() - localFrom);
  }
  drawMs = d.line >= 0 ? std::chrono::duration<double, std::milli>(d.lastLineByte - enterAt).count() : 0;
  return drawn;
}

// In the form: field 3 is edited with keys typed and erased, each timed to its
// echo; the change is refused and the editor left without saving.
bool EditAndLeave(Door& d, int keys, std::vector<double>& echoMs) {
  size_t from = Seen(d).size();
  Type(d, "22");
  WaitQuiet(d, 100);
  Type(d, "\r");
  WaitQuiet(d, 100);
  for (int i = 0; i < 2 * keys; ++i) {
    const std::string key = i < keys ? "x" : "\b";
    from = Seen(d).size();
    const auto keyAt = Clock::now();
    Type(d, key);
    if (!WaitFor(d, from, key, 2000)) return Fail(d, "a key in the field editor");
    echoMs.push_back(MsSince(keyAt));
    WaitQuiet(d, 20);
  }
  from = Seen(d).size();
  Type(d, "\x1b");
  if (!WaitFor(d, from, "Area You Sure", 3000)) return Fail(d, "Escape in the field editor");
  WaitQuiet(d, 100);
  Type(d, "n");
  WaitQuiet(d, 200);
  from = Seen(d).size();
  Type(d, "\x1b");
  if (!WaitFor(d, from, "(Y/N)", 3000)) return Fail(d, "Escape on the form");
  WaitQuiet(d, 100);
  const bool changed = Seen(d).find("Save Changes?", from) != std::string::npos;
  from = Seen(d).size();
  Type(d, changed ? "n" : "y");
  if (!WaitFor(d, from, "Version", 3000)) return Fail(d, "leaving the editor");
  WaitQuiet(d, 300);
  return true;
}

// A copy of the demo BBS set to one driver.
bool DemoCopy(const std::string& setup, const std::string& demo, const fs::path& dir, bool fossil) {
  fs::remove_all(dir);
  fs::copy(demo, dir, fs::copy_options::recursive);
  const std::string cmd = setup + " " + (dir / "Tamlex.CFG").string() +
                          " UseFossilDriver=" + (fossil ? "yes" : "no") + " >/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// One door run: idle figures (optional), one traced form, then timed rounds.
Run Measure(const std::string& name, const std::string& tamlex, const std::string& setup,
            const std::string& demo, bool fossil, Line line, bool idle, double idleSeconds, int rounds) {
  Run run;
  run.name = name;
  std::string folder = name;
  std::replace(folder.begin(), folder.end(), '/', '_');
  const fs::path dir = fs::temp_directory_path() / ("tamlex_bench_" + std::to_string(getpid()) + "_" + folder);
  if (!DemoCopy(setup, demo, dir, fossil)) {
    std::fprintf(stderr, "%s: tamlex-setup failed\n", name.c_str());
    return run;
  }
  Door d;
  if (!StartDoor(d, tamlex, dir.string(), line)) return run;
  if (line == Line::kNone) {
    if (!WaitFor(d, 0, "Local Logon", 5000)) return run;
    Type(d, "\r");
  }
  if (!WaitFor(d, 0, "Version", 8000)) {
    std::fprintf(stderr, "%s: no main prompt\n", name.c_str());
    StopDoor(d);
    return run;
  }
  WaitQuiet(d, 300);
  if (idle) run.idle = MeasureIdle(d, idleSeconds);

  bool ok = true;
  double ms = 0;
  ok = OpenForm(d, true, run.form, ms) && (line == Line::kNone || EditAndLeave(d, 0, run.form.echoMs));
  if (line == Line::kNone && ok) {
    size_t from = Seen(d).size();
    Type(d, "\x1b");
    ok = WaitFor(d, from, "(Y/N)", 3000);
    WaitQuiet(d, 200);
    from = Seen(d).size();
    Type(d, "y");
    ok = ok && WaitFor(d, from, "Version", 3000);
    WaitQuiet(d, 300);
  }
  run.form.measured = ok;
  for (int round = 0; ok && line != Line::kNone && round < rounds; ++round) {
    ok = OpenForm(d, false, run.form, ms) && EditAndLeave(d, 5, run.form.echoMs);
    if (ok) run.form.drawMs.push_back(ms);
  }
  run.ok = ok;
  if (!ok) std::fprintf(stderr, "%s: a round did not complete\n", name.c_str());
  StopDoor(d);
  fs::remove_all(dir);
  return run;
}

// A loopback port that nobody listens on now (the system picks it).
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

// A listen: door waiting on the sysop's screen for a telnet caller who does not
// come: the waiting figures, then Escape gives the wait up.
Run MeasureListen(const std::string& tamlex, const std::string& setup, const std::string& demo, double idleSeconds) {
  Run run;
  run.name = "listen";
  const fs::path dir = fs::temp_directory_path() / ("tamlex_bench_" + std::to_string(getpid()) + "_listen");
  const int port = FreePort();
  Door d;
  if (port == 0 || !DemoCopy(setup, demo, dir, true) || !StartDoor(d, tamlex, dir.string(), Line::kListen, port)) {
    std::fprintf(stderr, "listen: the door did not start\n");
    return run;
  }
  if (!WaitFor(d, 0, "gives up the wait", 8000)) {
    std::fprintf(stderr, "listen: no wait for a caller on the sysop's screen\n");
    StopDoor(d);
    fs::remove_all(dir);
    return run;
  }
  WaitQuiet(d, 300);
  run.idle = MeasureIdle(d, idleSeconds);
  const size_t from = Seen(d).size();
  Type(d, "\x1b");
  run.ok = WaitFor(d, from, "Carrier Dropped", 3000);
  if (!run.ok) std::fprintf(stderr, "listen: Escape did not give the wait up\n");
  StopDoor(d);
  fs::remove_all(dir);
  return run;
}

// Starts a reference program on a pty of the door's size and type; its pid,
// or -1 when it could not be started. master is the pty's master end.
pid_t StartReference(const std::string& reference, int& master) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    execl(reference.c_str(), reference.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Waits for a reference program to end; true when it ended with 0.
bool EndReference(pid_t pid, int master) {
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The reference for the start: an ncursesw program that takes the same
// terminal (initscr), draws its first screen (refresh) and gives it back
// (endwin), from the fork to its end.
double ReferenceStartMs(const std::string& reference) {
  int master = -1;
  const auto start = Clock::now();
  const pid_t pid = StartReference(reference, master);
  if (pid < 0) return -1;
  // Read until the terminal's far end is closed: the program has ended then.
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0 || read(master, buf, sizeof buf) <= 0) break;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = MsSince(start);
  close(master);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// The second reference: an ncursesw program that asks for Enter in a box and
// then fills the screen, timed as the door is, from the fork to "Version" on
// the terminal, Enter typed as soon as the box asks; q then ends it.
double LogonReferenceMs(const std::string& reference) {
  int master = -1;
  const auto start = Clock::now();
  const pid_t pid = StartReference(reference, master);
  if (pid < 0) return -1;
  std::string seen;
  double ms = -1;
  bool typed = false;
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    const ssize_t got = read(master, buf, sizeof buf);
    if (got <= 0) break;
    seen.append(buf, static_cast<size_t>(got));
    if (!typed && seen.find("Local Logon") != std::string::npos) {
      (void)!write(master, "\r", 1);
      typed = true;
    } else if (typed && ms < 0 && seen.find("Version") != std::string::npos) {
      ms = MsSince(start);
      (void)!write(master, "q", 1);
    }
  }
  return EndReference(pid, master) ? ms : -1;
}

// The door's start to the main prompt of a local logon with Enter typed at
// once, from the fork to the prompt on the sysop's terminal; -1 when it did not
// get there.
double DoorStartMs(const std::string& tamlex, const fs::path& dir) {
  Door d;
  d.emulate = false;
  const auto start = Clock::now();
  if (!StartDoor(d, tamlex, dir.string(), Line::kNone)) return -1;
  // Enter as soon as the logon box asks (a key typed before the terminal is
  // set up may be thrown away with its old modes).
  double ms = -1;
  if (WaitFor(d, 0, "Local Logon", 5000)) {
    Type(d, "\r");
    if (WaitFor(d, 0, "Version", 5000)) ms = MsSince(start);
  }
  if (ms >= 0) WaitQuiet(d, 100);
  StopDoor(d);
  return ms;
}

// The starts of the door and of both reference programs, runs times each. The
// order turns round from run to run, so that each program follows each of the
// others (and the door's wait for quiet) equally often; with pause, every
// start is timed after the same pause, as on a machine that was idle.
struct StartTimes {
  std::vector<double> door, reference, logon;
};
StartTimes MeasureStarts(const std::string& tamlex, const std::string& setup, const std::string& demo, int runs,
                         const std::string& reference, const std::string& logonReference, bool pause) {
  StartTimes t;
  const fs::path dir = fs::temp_directory_path() / ("tamlex_bench_" + std::to_string(getpid()) + "_start");
  if (!DemoCopy(setup, demo, dir, true)) return t;
  for (int i = 0; i < runs; ++i) {
    for (int k = 0; k < 3; ++k) {
      if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      switch ((i + k) % 3) {
        case 0:
          if (const double ms = DoorStartMs(tamlex, dir); ms >= 0) t.door.push_back(ms);
          break;
        case 1:
          if (const double ms = ReferenceStartMs(reference); ms >= 0) t.reference.push_back(ms);
          break;
        default:
          if (const double ms = LogonReferenceMs(logonReference); ms >= 0) t.logon.push_back(ms);
          break;
      }
    }
  }
  fs::remove_all(dir);
  return t;
}

// ---------------------------------------------------------------------------
// The report.

void Ratio(const char* what, double uart, double fossil) {
  if (fossil > 0) {
    std::printf("  %-52s %8.2f\n", what, uart / fossil);
  } else {
    std::printf("  %-52s %8s\n", what, uart > 0 ? "inf" : "-");
  }
}

void PrintIdle(const Run& r) {
  if (!r.idle.measured) return;
  std::printf("  %-8s wake-ups %7.2f /s   system calls %8.2f /s   CPU %7.4f %% of a core\n", r.name.c_str(),
              r.idle.wakeupsPerSecond, r.idle.syscallsPerSecond, r.idle.cpuPercent);
  std::string top;
  std::vector<std::pair<long, std::string>> calls;
  for (const auto& [n, c] : r.idle.calls.byName) calls.emplace_back(c, n);
  std::sort(calls.rbegin(), calls.rend());
  for (size_t i = 0; i < calls.size() && i < 4; ++i) top += " " + calls[i].second + " " + std::to_string(calls[i].first);
  if (!top.empty()) std::printf("           traced window:%s\n", top.c_str());
}

void PrintForm(const Run& r) {
  const FormFigures& f = r.form;
  if (!f.measured) return;
  std::printf("  %-10s sysop's terminal %6ld bytes in %3ld writes for %4zu changed cells (%.2f bytes a cell)",
              r.name.c_str(), f.localBytes, f.localWrites, f.cellsChanged,
              f.cellsChanged ? static_cast<double>(f.localBytes) / static_cast<double>(f.cellsChanged) : 0.0);
  if (r.name != "local") {
    std::printf("\n             caller %5zu bytes in %4ld system calls; Enter to last byte median %6.2f ms (%zu rounds)\n",
                f.bytesToCaller, f.sendsToCaller, Percentile(f.drawMs, 0.5), f.drawMs.size());
    std::printf("             field editor key to echo: median %.3f ms, p99 %.3f ms (%zu keys)\n",
                Percentile(f.echoMs, 0.5), Percentile(f.echoMs, 0.99), f.echoMs.size());
  } else {
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // --start measures only the start beside its reference, ROUNDS runs each.
  const bool startOnly = argc > 1 && std::strcmp(argv[1], "--start") == 0;
  // The reference programs are built next to this one.
  const std::string reference = (fs::path(argv[0]).parent_path() / "bench_ncurses_start").string();
  const std::string logonReference = (fs::path(argv[0]).parent_path() / "bench_ncurses_logon").string();
  if (startOnly) {
    --argc;
    ++argv;
  }
  if (argc < 4) {
    std::fprintf(stderr, "Usage: %s [--start] TAMLEX TAMLEX_SETUP DEMO_DIR [IDLE_SECONDS] [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string tamlex = fs::absolute(argv[1]).string(), setup = fs::absolute(argv[2]).string(),
                    demo = fs::absolute(argv[3]).string();
  const double idleSeconds = argc > 4 ? std::atof(argv[4]) : 10;
  const int rounds = argc > 5 ? std::atoi(argv[5]) : 20;

  const int startRuns = startOnly ? rounds : 20;
  const StartTimes backToBack = MeasureStarts(tamlex, setup, demo, startRuns, reference, logonReference, false);
  const StartTimes afterPause = MeasureStarts(tamlex, setup, demo, startRuns, reference, logonReference, true);
  const auto printStartTimes = [](const char* how, const StartTimes& t) {
    std::printf("Start to the main prompt (local logon, Enter typed at once), %s: median %.2f ms, max %.2f ms (%zu runs)\n",
                how, Percentile(t.door, 0.5), Percentile(t.door, 1.0), t.door.size());
    std::printf("  reference (ncursesw initscr, refresh, endwin on the same terminal): median %.2f ms (%zu runs); ratio %.2f\n",
                Percentile(t.reference, 0.5), t.reference.size(),
                t.reference.empty() ? 0.0 : Percentile(t.door, 0.5) / Percentile(t.reference, 0.5));
    std::printf("  reference going the logon's way (ncursesw: a box, Enter, a full screen): median %.2f ms (%zu runs); ratio %.2f\n",
                Percentile(t.logon, 0.5), t.logon.size(),
                t.logon.empty() ? 0.0 : Percentile(t.door, 0.5) / Percentile(t.logon, 0.5));
  };
  const auto printStart = [&] {
    printStartTimes("back to back", backToBack);
    printStartTimes("each after a 50 ms pause", afterPause);
  };
  const auto startMeasured = [](const StartTimes& t) {
    return !t.door.empty() && !t.reference.empty() && !t.logon.empty();
  };
  if (startOnly) {
    printStart();
    return startMeasured(backToBack) && startMeasured(afterPause) ? 0 : 1;
  }
  const Run local = Measure("local", tamlex, setup, demo, true, Line::kNone, true, idleSeconds, rounds);
  const Run fossil = Measure("FOSSIL", tamlex, setup, demo, true, Line::kUnix, true, idleSeconds, rounds);
  const Run uart = Measure("UART", tamlex, setup, demo, false, Line::kUnix, true, idleSeconds, rounds);
  const Run fossilTcp = Measure("FOSSIL/tcp", tamlex, setup, demo, true, Line::kTcp, false, idleSeconds, rounds);
  const Run uartTcp = Measure("UART/tcp", tamlex, setup, demo, false, Line::kTcp, false, idleSeconds, rounds);
  const Run listen = MeasureListen(tamlex, setup, demo, idleSeconds);

  printStart();
  std::printf("Waiting at the main prompt for %.0f s (all threads):\n", idleSeconds);
  for (const Run* r : {&local, &fossil, &uart}) PrintIdle(*r);
  std::printf("Waiting for a telnet caller on a listen: line for %.0f s (all threads):\n", idleSeconds);
  PrintIdle(listen);
  std::printf("The editor form (AF_UNIX pair unless marked tcp):\n");
  for (const Run* r : {&local, &fossil, &uart, &fossilTcp, &uartTcp}) PrintForm(*r);
  std::printf("UART / FOSSIL:\n");
  Ratio("wake-ups at the main prompt", uart.idle.wakeupsPerSecond, fossil.idle.wakeupsPerSecond);
  Ratio("system calls at the main prompt", uart.idle.syscallsPerSecond, fossil.idle.syscallsPerSecond);
  Ratio("CPU at the main prompt", uart.idle.cpuPercent, fossil.idle.cpuPercent);
  Ratio("sysop's terminal bytes for the form", static_cast<double>(uart.form.localBytes),
        static_cast<double>(fossil.form.localBytes));
  Ratio("system calls sending the form", static_cast<double>(uart.form.sendsToCaller),
        static_cast<double>(fossil.form.sendsToCaller));
  Ratio("Enter to the form's last byte, AF_UNIX", Percentile(uart.form.drawMs, 0.5),
        Percentile(fossil.form.drawMs, 0.5));
  Ratio("Enter to the form's last byte, TCP", Percentile(uartTcp.form.drawMs, 0.5),
        Percentile(fossilTcp.form.drawMs, 0.5));
  Ratio("field editor key to echo median, AF_UNIX", Percentile(uart.form.echoMs, 0.5),
        Percentile(fossil.form.echoMs, 0.5));
  Ratio("field editor key to echo p99, AF_UNIX", Percentile(uart.form.echoMs, 0.99),
        Percentile(fossil.form.echoMs, 0.99));
  Ratio("field editor key to echo median, TCP", Percentile(uartTcp.form.echoMs, 0.5),
        Percentile(fossilTcp.form.echoMs, 0.5));
  const bool ok = local.ok && fossil.ok && uart.ok && fossilTcp.ok && uartTcp.ok && listen.ok && startMeasured(backToBack) && startMeasured(afterPause);
  if (!ok) std::fprintf(stderr, "a run did not complete\n");
  return ok ? 0 : 1;
}
