// Sending a screen through the port layer on each driver of the emulated PC, with
// a memory channel as the caller's line: every byte goes out through PortSendChar
// and is followed by the display loop's check for a waiting key, and the batch
// leaves at the end as it does when the door stops to wait. The figure is the
// cost of the drivers' per-byte path, FOSSIL next to the built-in UART driver.
//
// Run as `bench_port_send --count DRIVER ROUNDS` (DRIVER fossil, uart or
// reference) it sends the screen ROUNDS times to a caller on a socket after
// one warm-up round, each round inside SendCountedRound, for an instruction
// count of that function alone (bench/per_byte_instructions.sh runs it under
// callgrind). The
// reference is the least a buffered send can do: each byte appended to a
// buffer and a flag tested after it, the buffer handed to the channel at the
// end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Opens COM1 on one driver of a fresh machine with line as its channel.
void OpenPort(bool fossil, Channel* line) {
  PcReset();
  FossilDriverReset();
  UartInit();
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
}

void ClosePort(Channel* line) {
  PortClose(1);
  UartCloseAll();
  PcReset();
  FossilDriverReset();
  ChannelClose(line);
}

// One screen as the display loop sends it, handed to the line at the end.
void SendScreenBytes(const std::string& screen) {
  for (char c : screen) {
    PortSendChar(static_cast<uint8_t>(c));
    benchmark::DoNotOptimize(PortCharWaiting());
  }
  IdleFlush();
}

void SendScreen(benchmark::State& state, bool fossil) {
  Channel* line = ChannelOpenMemory();
  ChannelMemorySetCarrier(line, true);
  ChannelMemorySetCts(line, true);
  OpenPort(fossil, line);
  if (!Port().portOpened) {
    state.SkipWithError("the port did not open");
    ClosePort(line);
    return;
  }
  const std::string screen = ScreenBytes();
  size_t sent = 0;
  for (auto _ : state) {
    SendScreenBytes(screen);
    sent += ChannelMemoryTake(line).size();
  }
  if (sent != screen.size() * state.iterations()) state.SkipWithError("bytes went missing");
  state.SetBytesProcessed(static_cast<int64_t>(sent));
  state.counters["ns_per_byte"] =
      benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ClosePort(line);
}

// The reference: a byte appended to a buffer and a flag tested per byte, the
// buffer handed to the line at the end.
bool gReferenceKeyWaiting = false;
void SendReferenceBytes(Channel* line, const std::string& screen, std::string& buffer) {
  for (char c : screen) {
    buffer.push_back(c);
    benchmark::DoNotOptimize(gReferenceKeyWaiting);
    benchmark::ClobberMemory();
  }
  size_t at = 0;
  while (at < buffer.size()) {
    const size_t n = ChannelWrite(line, reinterpret_cast<const uint8_t*>(buffer.data()) + at, buffer.size() - at);
    if (n == 0) break;
    at += n;
  }
  buffer.clear();
}

// One counted round; callgrind collects inside this function only.
[[gnu::noinline]] void SendCountedRound(Channel* line, const std::string& screen, bool reference,
                                        std::string& buffer) {
  if (reference) {
    SendReferenceBytes(line, screen, buffer);
  } else {
    SendScreenBytes(screen);
  }
}

// Everything the caller's end of the socket has received by now.
size_t Drain(int fd) {
  size_t total = 0;
  char buf[16384];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return total;
    total += static_cast<size_t>(n);
  }
}

// --count DRIVER ROUNDS: the screen to a caller on a socket (an fd: line, as a
// BBS hands it over), one warm-up round and ROUNDS counted ones; prints the
// bytes the caller received in the counted rounds.
int CountMain(const char* driver, int rounds) {
  const bool reference = std::strcmp(driver, "reference") == 0;
  const bool fossil = std::strcmp(driver, "fossil") == 0;
  if (!reference && !fossil && std::strcmp(driver, "uart") != 0) {
    std::fprintf(stderr, "unknown driver %s\n", driver);
    return 2;
  }
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
  fcntl(sv[0], F_SETFL, O_NONBLOCK);
  std::string reason;
  Channel* line = ChannelOpenValue("fd:" + std::to_string(sv[1]), reason);
  if (line == nullptr) {
    std::fprintf(stderr, "the line did not open: %s\n", reason.c_str());
    return 1;
  }
  if (!reference) OpenPort(fossil, line);
  if (!reference && !Port().portOpened) {
    std::fprintf(stderr, "the port did not open\n");
    ClosePort(line);
    return 1;
  }
  const std::string screen = ScreenBytes();
  std::string buffer;
  buffer.reserve(screen.size());
  // The warm-up round grows the buffers to their size; it is sent outside
  // SendCountedRound so that the count holds the counted rounds alone.
  if (reference) {
    SendReferenceBytes(line, screen, buffer);
  } else {
    SendScreenBytes(screen);
  }
  const size_t warm = Drain(sv[0]);
  size_t sent = 0;
  bool whole = warm == screen.size();
  for (int i = 0; i < rounds; ++i) {
    SendCountedRound(line, screen, reference, buffer);
    const size_t got = Drain(sv[0]);
    whole = whole && got == screen.size();
    sent += got;
  }
  if (reference) {
    ChannelClose(line);
  } else {
    ClosePort(line);
  }
  close(sv[0]);
  if (!whole) {
    std::fprintf(stderr, "bytes went missing\n");
    return 1;
  }
  std::printf("%zu\n", sent);
  return 0;
}

void BM_SendScreenFossil(benchmark::State& state) { SendScreen(state, true); }
void BM_SendScreenUart(benchmark::State& state) { SendScreen(state, false); }
BENCHMARK(BM_SendScreenFossil)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendScreenUart)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--count") == 0) return CountMain(argv[2], std::atoi(argv[3]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
