// The built-in UART path against the FOSSIL path, with the caller on a socket:
// how long a key takes to come back as its echo, and how much CPU the door
// burns while it waits for a key. The door side runs the console's kind of key
// loop (poll the port, give the time slice back on every hundredth empty pass)
// on its own thread. Argument 0 is the FOSSIL path, 1 the UART path.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/dos/idle.h"
#include "platform/line/channel.h"
#include "platform/pc/fossil_driver.h"
#include "platform/pc/intcall.h"
#include "platform/pc/pc.h"
#include "serial/port.h"
#include "serial/uart_driver.h"
#include "serial/port_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::line;
using namespace tamlex::platform::pc;
using namespace tamlex::serial;

namespace {

constexpr size_t kScreen = 4000;  // an 80 x 25 screen with its colour codes

// A door with its caller on the far end of a socket pair.
struct Door {
  int caller = -1;
  Channel* line = nullptr;
  std::atomic<bool> stop{false};
  std::thread loop;

  bool Start(bool uart) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
    caller = sv[0];
    PcReset();
    UartInit();
    PortDefaults();
    std::string reason;
    line = ChannelOpenValue("fd:" + std::to_string(sv[1]), reason);
    if (line == nullptr) return false;
    if (uart) {
      PcSerialAttach(1, line);
      PortUseUart();
    } else {
      FossilDriverInstall();
      FossilDriverAttach(1, line);
      std::string identity;
      PortUseFossil(identity);
    }
    PortOpen(1);
    if (!PortMutable().portOpened) return false;
    PortSetSpeed(115200);
    loop = std::thread([this] { Echo(); });
    return true;
  }
  // The console's key wait (carrier test, then the port), echoing every key;
  // an S asks for a screenful (kScreen bytes) instead.
  void Echo() {
    unsigned polls = 0;
    while (!stop.load()) {
      if (!PortCarrier()) break;
      if (PortCharWaiting()) {
        const uint8_t key = PortReceiveChar();
        if (key == 'S') {
          for (size_t i = 0; i < kScreen; ++i) PortSendChar(static_cast<uint8_t>('a' + i % 26));
        } else {
          PortSendChar(key);
        }
        polls = 0;
      } else if (++polls % 100 == 0) {
        IdleWait(10);
      }
    }
  }
  void Stop() {
    stop.store(true);
    if (loop.joinable()) loop.join();
    PortClose(1);
    PcReset();
    FossilDriverReset();
    IntResetHandlers();
    if (line != nullptr) ChannelClose(line);
    if (caller >= 0) close(caller);
  }
};

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_KeyToEcho(benchmark::State& state) {
  Door door;
  state.SetLabel(state.range(0) ? "uart" : "fossil");
  if (!door.Start(state.range(0) != 0)) {
    state.SkipWithError("door did not start");
    door.Stop();
    return;
  }
  for (auto _ : state) {
    const char key = 'k';
    char echo = 0;
    if (write(door.caller, &key, 1) != 1 || read(door.caller, &echo, 1) != 1 || echo != key) {
      state.SkipWithError("echo lost");
      break;
    }
  }
  door.Stop();
}
BENCHMARK(BM_KeyToEcho)->Arg(0)->Arg(1)->UseRealTime();

void BM_ScreenOut(benchmark::State& state) {
  Door door;
  state.SetLabel(state.range(0) ? "uart" : "fossil");
  if (!door.Start(state.range(0) != 0)) {
    state.SkipWithError("door did not start");
    door.Stop();
    return;
  }
  for (auto _ : state) {
    const char key = 'S';
    size_t got = 0;
    char buf[4096];
    if (write(door.caller, &key, 1) != 1) break;
    while (got < kScreen) {
      const ssize_t n = read(door.caller, buf, sizeof buf);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kScreen));
  door.Stop();
}
BENCHMARK(BM_ScreenOut)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_IdleCpu(benchmark::State& state) {
  Door door;
  state.SetLabel(state.range(0) ? "uart" : "fossil");
  if (!door.Start(state.range(0) != 0)) {
    state.SkipWithError("door did not start");
    door.Stop();
    return;
  }
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cpu += ProcessCpuSeconds() - cpu0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  }
  state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
  door.Stop();
}
BENCHMARK(BM_IdleCpu)->Arg(0)->Arg(1)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
