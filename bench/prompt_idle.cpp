// Measures what the door costs while it waits at the main prompt: the CPU used by
// the real tamlex binary over a 5-second wait for a key on a pseudo-terminal,
// and how soon a key pressed during the wait is acted on.
//
// Usage: bench_prompt_idle TAMLEX DEMO_DIR [SECONDS]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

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

// Reads from the pty until text appears or ms pass; true when it appeared.
bool ReadUntil(int fd, std::string& seen, const std::string& text, int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (seen.find(text) == std::string::npos) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// Drains output that is already there, for up to ms.
void Drain(int fd, int ms) {
  char buf[4096];
  struct pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, ms) > 0 && read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "Usage: %s TAMLEX DEMO_DIR [SECONDS]\n", argv[0]);
    return 2;
  }
  int seconds = argc > 3 ? std::atoi(argv[3]) : 5;
  struct winsize ws = {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    if (chdir(argv[2]) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    setenv("RA", argv[2], 1);
    execl(argv[1], argv[1], "/L", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  if (!ReadUntil(master, seen, "Local Logon", 5000)) {
    std::fprintf(stderr, "no logon box\n");
    return 1;
  }
  (void)!write(master, "\r", 1);
  if (!ReadUntil(master, seen, "Version", 5000)) {
    std::fprintf(stderr, "no main prompt\n");
    return 1;
  }
  Drain(master, 300);

  double before = CpuSeconds(pid);
  auto start = Clock::now();
  // Wait the given time without reading much: output arrives only on a key.
  while (Clock::now() - start < std::chrono::seconds(seconds)) Drain(master, 100);
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  double cpu = CpuSeconds(pid) - before;

  // A key during the wait: "x" redraws the main screen; time to the first byte.
  auto keyAt = Clock::now();
  (void)!write(master, "x", 1);
  struct pollfd p = {master, POLLIN, 0};
  int ready = poll(&p, 1, 2000);
  double reactMs = std::chrono::duration<double, std::milli>(Clock::now() - keyAt).count();

  // The redraw takes keys typed while it draws, so quit once it is done.
  Drain(master, 300);
  (void)!write(master, "q", 1);
  Drain(master, 500);
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }

  std::printf("wait %.2f s, cpu %.4f s = %.3f %% of one core\n", wall, cpu, 100.0 * cpu / wall);
  std::printf("key to first output: %s%.2f ms\n", ready > 0 ? "" : "(no output) ", reactMs);
  return 0;
}
