// Sending a screen through the port layer on each driver of the emulated PC, with
// a memory channel as the caller's line: every byte goes out through PortSendChar
// and is followed by the display loop's check for a waiting key, and the batch
// leaves at the end as it does when the door stops to wait. The figure is the
// cost of the drivers' per-byte path, FOSSIL next to the built-in UART driver.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/dos/idle.h"
#include "platform/line/channel.h"
#include "platform/pc/fossil_driver.h"
#include "platform/pc/pc.h"
#include "serial/port.h"
#include "serial/uart_driver.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::line;
using namespace tamlex::platform::pc;
using namespace tamlex::serial;

namespace {

// About the size of the editor form: text with colour and cursor sequences.
std::string ScreenBytes() {
  std::string s;
  while (s.size() < 5171) s += "\x1b[1;33m\x1b[05;12HFull Name  : John Smith\x1b[0;37m \xb0\xb0\xb0\xb0";
  s.resize(5171);
  return s;
}

void SendScreen(benchmark::State& state, bool fossil) {
  PcReset();
  FossilDriverReset();
  UartInit();
  Channel* line = ChannelOpenMemory();
  ChannelMemorySetCarrier(line, true);
  ChannelMemorySetCts(line, true);
  if (fossil) {
    FossilDriverInstall();
    FossilDriverAttach(1, line);
    std::string identity;
    PortUseFossil(identity);
  } else {
    PcSerialAttach(1, line);
    PortUseUart();
  }
  PortOpen(1);
  PortSetSpeed(38400);
  if (!Port().portOpened) {
    state.SkipWithError("the port did not open");
    return;
  }
  const std::string screen = ScreenBytes();
  size_t sent = 0;
  for (auto _ : state) {
    for (char c : screen) {
      PortSendChar(static_cast<uint8_t>(c));
      benchmark::DoNotOptimize(PortCharWaiting());
    }
    IdleFlush();
    sent += ChannelMemoryTake(line).size();
  }
  if (sent != screen.size() * state.iterations()) state.SkipWithError("bytes went missing");
  state.SetBytesProcessed(static_cast<int64_t>(sent));
  state.counters["ns_per_byte"] =
      benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  PortClose(1);
  UartCloseAll();
  PcReset();
  FossilDriverReset();
  ChannelClose(line);
}

void BM_SendScreenFossil(benchmark::State& state) { SendScreen(state, true); }
void BM_SendScreenUart(benchmark::State& state) { SendScreen(state, false); }
BENCHMARK(BM_SendScreenFossil)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendScreenUart)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
