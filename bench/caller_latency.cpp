// Measures the real tamlex binary with the caller's line on a socket, once on
// the FOSSIL driver and once on the built-in UART driver: the time from a
// caller's key to its echo coming back (typing a name at "Please Enter Name To
// Edit : "), the CPU the door uses while the caller idles at the main prompt,
// and the bytes sent to the caller for the first drawing of the editor form.
// The sysop's screen runs on a pseudo-terminal that is read all the time.
//
// Usage: bench_caller_latency TAMLEX TAMLEX_SETUP DEMO_DIR [IDLE_SECONDS] [ROUNDS]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// User plus system CPU seconds of a process, from /proc/PID/stat.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = s.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(s.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atol(f.c_str());
    if (i == 15) stime = std::atol(f.c_str());
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The door with its two terminals: the caller's socket and the sysop's pty.
struct Door {
  pid_t pid = -1;
  int line = -1;   // the caller's end of the socket pair
  int local = -1;  // the pty master
  std::string fromDoor;  // every byte the caller received
};

// Reads whatever has arrived on either side, waiting at most ms for it.
void Pump(Door& d, int ms) {
  struct pollfd p[2] = {{d.line, POLLIN, 0}, {d.local, POLLIN, 0}};
  if (poll(p, 2, ms) <= 0) return;
  char buf[8192];
  if (p[0].revents & (POLLIN | POLLHUP)) {
    ssize_t n = read(d.line, buf, sizeof buf);
    if (n > 0) d.fromDoor.append(buf, static_cast<size_t>(n));
  }
  if (p[1].revents & (POLLIN | POLLHUP)) {
    ssize_t n = read(d.local, buf, sizeof buf);
    (void)n;
  }
}

// Pumps until the caller has received text after offset from, or ms pass.
bool WaitFor(Door& d, size_t from, const std::string& text, int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (d.fromDoor.find(text, from) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    Pump(d, 5);
  }
  return true;
}

// Pumps until the caller's side has been silent for quietMs.
void WaitQuiet(Door& d, int quietMs) {
  size_t seen = d.fromDoor.size();
  auto last = Clock::now();
  while (Clock::now() - last < std::chrono::milliseconds(quietMs)) {
    Pump(d, 10);
    if (d.fromDoor.size() != seen) {
      seen = d.fromDoor.size();
      last = Clock::now();
    }
  }
}

// Pumps for a while without expecting anything.
void PumpFor(Door& d, double seconds) {
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) Pump(d, 50);
}

// Sends keys from the caller.
void Send(const Door& d, const std::string& s) { (void)!send(d.line, s.data(), s.size(), MSG_NOSIGNAL); }

// Starts tamlex in dir with COM1 on a socket pair and the local screen on a pty.
bool StartDoor(Door& d, const std::string& tamlex, const std::string& dir) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
  fcntl(sv[0], F_SETFD, FD_CLOEXEC);
  struct winsize ws = {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  d.pid = forkpty(&d.local, nullptr, nullptr, &ws);
  if (d.pid < 0) return false;
  if (d.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    setenv("RA", dir.c_str(), 1);
    setenv("TAMLEX_COM1", ("fd:" + std::to_string(sv[1])).c_str(), 1);
    execl(tamlex.c_str(), tamlex.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sv[1]);
  d.line = sv[0];
  return true;
}

// Quits at the main prompt (killing the door if it does not end) and closes both sides.
void StopDoor(Door& d) {
  Send(d, "q");
  auto deadline = Clock::now() + std::chrono::seconds(3);
  int status = 0;
  while (waitpid(d.pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(d.pid, SIGKILL);
      waitpid(d.pid, &status, 0);
      break;
    }
    Pump(d, 20);
  }
  close(d.line);
  close(d.local);
}

struct Figures {
  bool ok = false;
  std::vector<double> echoMs;
  double idleCpuPercent = 0;
  size_t formBytes = 0;
  double formMs = 0;  // from the Enter to the form's last byte
};

// The value at fraction q of the sorted samples.
double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[i];
}

// One run of the door on one driver.
Figures Measure(const std::string& tamlex, const std::string& setup, const std::string& demo, bool fossil,
                int idleSeconds, int rounds) {
  Figures f;
  fs::path dir = fs::temp_directory_path() / ("tamlex_latency_" + std::to_string(getpid()) + (fossil ? "_f" : "_u"));
  fs::remove_all(dir);
  fs::copy(demo, dir, fs::copy_options::recursive);
  std::string cmd = setup + " " + (dir / "Tamlex.CFG").string() + " UseFossilDriver=" + (fossil ? "yes" : "no") +
                    " >/dev/null";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "tamlex-setup failed\n");
    return f;
  }
  Door d;
  if (!StartDoor(d, tamlex, dir.string())) return f;
  if (!WaitFor(d, 0, "Version", 8000)) {
    std::fprintf(stderr, "no main prompt\n");
    StopDoor(d);
    return f;
  }
  WaitQuiet(d, 300);

  double before = CpuSeconds(d.pid);
  auto start = Clock::now();
  PumpFor(d, idleSeconds);
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  f.idleCpuPercent = 100.0 * (CpuSeconds(d.pid) - before) / wall;

  const std::string name = "John Smith";
  for (int round = 0; round < rounds; ++round) {
    size_t from = d.fromDoor.size();
    Send(d, "e");
    if (!WaitFor(d, from, "Please Enter Name To Edit : ", 3000)) break;
    WaitQuiet(d, 100);
    for (char c : name) {
      from = d.fromDoor.size();
      auto keyAt = Clock::now();
      Send(d, std::string(1, c));
      if (!WaitFor(d, from, std::string(1, c), 2000)) break;
      f.echoMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - keyAt).count());
    }
    from = d.fromDoor.size();
    auto enterAt = Clock::now();
    Send(d, "\r");
    if (!WaitFor(d, from, "Birmingham", 5000)) break;
    // The form is complete once the help line of field 1 is there.
    WaitFor(d, from, "Full Name", 5000);
    double drawn = std::chrono::duration<double, std::milli>(Clock::now() - enterAt).count();
    WaitQuiet(d, 300);
    if (round == 0) {
      f.formBytes = d.fromDoor.size() - from;
      f.formMs = drawn;
    }
    from = d.fromDoor.size();
    Send(d, "\x1b");
    if (!WaitFor(d, from, "Exit Editor", 3000)) break;
    WaitQuiet(d, 100);
    from = d.fromDoor.size();
    Send(d, "y");
    if (!WaitFor(d, from, "Version", 3000)) break;
    WaitQuiet(d, 300);
  }
  f.ok = f.echoMs.size() == name.size() * static_cast<size_t>(rounds);
  StopDoor(d);
  fs::remove_all(dir);
  return f;
}

// Prints one driver's figures.
void Report(const char* name, const Figures& f) {
  std::printf("%-6s key to echo: median %.3f ms, p90 %.3f ms, max %.3f ms (%zu keys)\n", name,
              Percentile(f.echoMs, 0.5), Percentile(f.echoMs, 0.9), Percentile(f.echoMs, 1.0), f.echoMs.size());
  std::printf("%-6s idle CPU at the main prompt: %.3f %% of one core\n", name, f.idleCpuPercent);
  std::printf("%-6s bytes for the first drawing of the editor form: %zu, drawn in %.1f ms\n", name, f.formBytes,
              f.formMs);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "Usage: %s TAMLEX TAMLEX_SETUP DEMO_DIR [IDLE_SECONDS] [ROUNDS]\n", argv[0]);
    return 2;
  }
  int idleSeconds = argc > 4 ? std::atoi(argv[4]) : 5;
  int rounds = argc > 5 ? std::atoi(argv[5]) : 5;
  Figures fossil = Measure(argv[1], argv[2], argv[3], true, idleSeconds, rounds);
  Figures uart = Measure(argv[1], argv[2], argv[3], false, idleSeconds, rounds);
  Report("FOSSIL", fossil);
  Report("UART", uart);
  double fe = Percentile(fossil.echoMs, 0.5), ue = Percentile(uart.echoMs, 0.5);
  if (fe > 0 && fossil.idleCpuPercent > 0)
    std::printf("UART / FOSSIL: key to echo %.2f, idle CPU %.2f\n", ue / fe, uart.idleCpuPercent / fossil.idleCpuPercent);
  if (!fossil.ok || !uart.ok) {
    std::fprintf(stderr, "a run did not complete\n");
    return 1;
  }
  return 0;
}
