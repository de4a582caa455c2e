// Measures the caller's line as a socket: the time from a caller's key to its
// echo coming back while the door sits in the console's key wait, and the CPU
// the door uses while the caller is idle at that prompt. The door runs in a
// child process on the FOSSIL driver or the built-in UART driver, with its line
// bound by TAMLEX_COM1=fd:N (optionally with the telnet layer).
//
// Usage: bench_caller_line [fossil|uart] [telnet] [IDLE_SECONDS]
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "door/console/console.h"
#include "door/dropfile/session.h"
#include "platform/dos/program.h"
#include "platform/pc/fossil_driver.h"
#include "platform/pc/intcall.h"
#include "serial/port.h"
#include "serial/uart_driver.h"
#include "door/dropfile/session_state.h"
#include "serial/port_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::pc;
using namespace tamlex::serial;
using namespace tamlex::dropfile;
using namespace tamlex::console;

namespace {

using Clock = std::chrono::steady_clock;

// CPU seconds a process has run, from the scheduler's nanosecond count.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  if (!(in >> ns)) return -1;
  return static_cast<double>(ns) / 1e9;
}

// The door: opens COM1 on the chosen driver and echoes every key until 'q'.
[[noreturn]] void Door(bool fossil) {
  IntResetHandlers();
  FossilDriverInstall();
  UartInit();
  PortDefaults();
  SessionState().localMode = false;
  SessionState().comPort = 1;
  if (fossil) {
    std::string identity;
    PortUseFossil(identity);
  } else {
    PortUseUart();
  }
  PortOpen(1);
  if (!PortMutable().portOpened) _exit(2);
  PortSetSpeed(115200);
  for (;;) {
    const uint8_t key = ConsoleReadKey();
    if (key == 'q') break;
    ConsoleWriteChar(key);
  }
  PortDrainOutput();
  PortClose(1);
  _exit(0);
}

// Reads from fd until a byte other than telnet negotiation arrives or ms pass.
bool AwaitEcho(int fd, char key, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    if (std::memchr(buf, key, static_cast<size_t>(n)) != nullptr) return true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool fossil = true, telnet = false;
  double idleSeconds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "uart") fossil = false;
    else if (a == "fossil") fossil = true;
    else if (a == "telnet") telnet = true;
    else idleSeconds = std::atof(argv[i]);
  }
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
  const std::string spec = "fd:" + std::to_string(sv[0]) + (telnet ? ",telnet" : "");
  setenv("TAMLEX_COM1", spec.c_str(), 1);
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    close(sv[1]);
    Door(fossil);
  }
  close(sv[0]);
  const int caller = sv[1];

  // Warm up, then time each key's round trip. A key that arrives while the door
  // is still setting its port up may be flushed with the port's buffers (the
  // UART driver empties them when it sets the line), so the first key is sent
  // again until it comes back.
  bool warm = false;
  for (int attempt = 0; attempt < 10 && !warm; ++attempt) {
    warm = write(caller, "x", 1) == 1 && AwaitEcho(caller, 'x', 500);
  }
  if (!warm) {
    std::fprintf(stderr, "no echo from the door\n");
    kill(pid, SIGKILL);
    return 1;
  }
  std::vector<double> ms;
  const char keys[] = "abcdefghijklmnoprstuvwxyz0123456789";
  for (int i = 0; i < 200; ++i) {
    const char key = keys[i % (sizeof keys - 1)];
    const auto t0 = Clock::now();
    if (write(caller, &key, 1) != 1 || !AwaitEcho(caller, key, 5000)) break;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    // Let the door settle into its idle wait between keys, as a typist does.
    poll(nullptr, 0, 20);
  }
  std::sort(ms.begin(), ms.end());

  const double cpu0 = CpuSeconds(pid);
  const auto w0 = Clock::now();
  poll(nullptr, 0, static_cast<int>(idleSeconds * 1000));
  const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
  const double cpu = CpuSeconds(pid) - cpu0;

  if (write(caller, "q", 1) != 1) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(caller);

  if (ms.empty()) return 1;
  std::printf("driver %s%s: key to echo over %zu keys: median %.3f ms, 95th %.3f ms, max %.3f ms\n",
              fossil ? "FOSSIL" : "UART", telnet ? " (telnet)" : "", ms.size(), ms[ms.size() / 2],
              ms[ms.size() * 95 / 100], ms.back());
  std::printf("CPU while idle %.1f s at the prompt: %.3f s (%.2f %% of one core)\n", wall, cpu,
              100.0 * cpu / wall);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
