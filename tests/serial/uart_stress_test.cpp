// The driver under load on the emulated PC, for the ThreadSanitizer build: the
// line side floods received bytes while the main program reads (pausing now and
// then until the ring is full) and writes. Every received byte must arrive in
// order except those the handler counted as dropped on a full ring and those
// the line lost while it held all it can, and every sent byte must leave in
// order.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/line/channel.h"
#include "platform/pc/pc.h"
#include "serial/uart_driver.h"

using namespace tamlex::platform::line;
using namespace tamlex::platform::pc;
using namespace tamlex::serial;

namespace {

// True when got is an in-order subsequence of sent.
bool IsSubsequence(const std::string& got, const std::string& sent) {
  size_t j = 0;
  for (char c : got) {
    while (j < sent.size() && sent[j] != c) ++j;
    if (j == sent.size()) return false;
    ++j;
  }
  return true;
}

TEST(UartStress, FloodWhileReadingAndWriting) {
  PcReset();
  UartInit();
  Channel* line = ChannelOpenMemory();
  ChannelMemorySetCarrier(line, true);
  ChannelMemorySetCts(line, true);
  PcSerialAttach(1, line);
  ASSERT_TRUE(UartOpen(1, 2048, 2048));
  UartSetLine(1, 115200, 8, 'N', 1);

  constexpr size_t kReceived = 200000;
  constexpr size_t kSent = 20000;
  std::string inbound;
  for (size_t i = 0; i < kReceived; ++i) inbound += static_cast<char>((i * 7 + i / 256) & 0xFF);
  std::string outbound;
  for (size_t i = 0; i < kSent; ++i) outbound += static_cast<char>((i * 13 + i / 100) & 0xFF);

  // The far end: pushes the flood in pieces and collects what the door sends.
  std::string collected;
  std::thread farEnd([&] {
    for (size_t pos = 0; pos < inbound.size(); pos += 997) ChannelMemoryPush(line, inbound.substr(pos, 997));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      collected += ChannelMemoryTake(line);
      if (collected.size() >= outbound.size()) break;
      std::this_thread::yield();
    }
  });

  std::string got;
  size_t written = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto lostAll = [] { return UartReceiveLost(1) + PcSerialLineOverrun(1); };
  while (got.size() + lostAll() < inbound.size() || written < outbound.size()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "got " << got.size() << " written " << written;
    const uint64_t since = PcInterruptCount();
    bool busy = false;
    if (got.size() % 20000 == 19999) {
      // A pause: let the ring fill until the handler has had to drop.
      const uint32_t lostBefore = UartReceiveLost(1);
      while (UartReceiveLost(1) == lostBefore && got.size() + lostAll() + 4096 < inbound.size()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        PcWaitForInterrupt(PcInterruptCount(), 20);
      }
    }
    if (!UartReceiveEmpty(1)) {
      got += static_cast<char>(UartRead(1));
      busy = true;
    }
    const bool allReceived = got.size() + lostAll() >= inbound.size();
    if (written < outbound.size() && (got.size() % 5 == 0 || allReceived) && !(UartStatus(1) & kUartTransmitFull)) {
      UartWrite(1, static_cast<uint8_t>(outbound[written++]));
      busy = true;
    }
    if (!busy) PcWaitForInterrupt(since, 20);
  }
  UartWaitSent(1);
  farEnd.join();

  const uint32_t lost = UartReceiveLost(1);
  EXPECT_GT(lost, 0u) << "the pauses should have overrun the ring";
  EXPECT_EQ(got.size() + lost + PcSerialLineOverrun(1), inbound.size());
  EXPECT_TRUE(IsSubsequence(got, inbound));
  EXPECT_EQ(collected, outbound);
  UartClose(1);
  PcReset();
  ChannelClose(line);
}

}  // namespace
