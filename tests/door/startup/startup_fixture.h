// Shared fixture of the start-up tests: a clean platform, console, session and
// port; a scratch directory that is drive C: and the current directory; a
// decoded configuration record; and a fake FOSSIL driver on interrupt 14h that
// serves a scripted caller and records what the door asks of it.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/console/ansi.h"
#include "door/console/console.h"
#include "door/console/display.h"
#include "door/dropfile/session.h"
#include "door/startup/startup.h"
#include "platform/dos/program.h"
#include "platform/local/screen.h"
#include "platform/pc/intcall.h"
#include "serial/port.h"
#include "serial/uart_driver.h"
#include "support/test_support.h"
#include "door/console/console_testing.h"
#include "serial/port_testing.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::platform::pc;
using namespace tamlex::formats;
using namespace tamlex::serial;
using namespace tamlex::dropfile;
using namespace tamlex::console;
using namespace tamlex::startup;

// The fake FOSSIL driver's state: what the caller sends (available from a
// point in test time on), what the door sent, the carrier, and every function
// number called.
struct FakeFossil {
  std::string incoming;
  size_t taken = 0;
  uint64_t availableAt = 0;
  uint64_t carrierUntil = UINT64_MAX;
  bool answersInit = true;
  std::string identity = "Fake FOSSIL driver, revision 5";
  std::string sent;
  std::vector<uint8_t> functions;
  uint8_t lineByte = 0;
  bool lineExtended = false;

  bool Ready() const { return taken < incoming.size() && ClockMs() >= availableAt; }
  size_t Left() const { return incoming.size() - taken; }
};
inline FakeFossil gFake;

// The fake driver's interrupt 14h handler.
inline void FakeFossilCall(Registers& r) {
  FakeFossil& f = gFake;
  const uint8_t function = r.ah();
  f.functions.push_back(function);
  const bool carrier = ClockMs() < f.carrierUntil;
  switch (function) {
    case 0x00:
      f.lineByte = r.al();
      f.lineExtended = r.bx == 0x69DC && r.cx == 0x69DC;
      r.ax = 0x6000 | (carrier ? 0x80 : 0);
      break;
    case 0x01:
      f.sent += static_cast<char>(r.al());
      r.ax = 0x6000 | (carrier ? 0x80 : 0);
      break;
    case 0x02: r.ax = f.Ready() ? static_cast<uint8_t>(f.incoming[f.taken++]) : 0; break;
    case 0x03: r.ax = (f.Ready() ? 0x0100 : 0) | 0x6000 | 0x0008 | (carrier ? 0x80 : 0); break;
    case 0x04:
      r.ax = f.answersInit ? 0x1954 : 0;
      r.bx = 0x051B;
      break;
    case 0x1B: {
      uint16_t seg = 0, off = 0;
      DosMemoryAlloc(static_cast<uint16_t>(f.identity.size() + 1), seg, off);
      std::memcpy(DosMemoryPtr(seg, off), f.identity.c_str(), f.identity.size() + 1);
      uint8_t* block = DosMemoryPtr(r.es, r.di);
      const uint8_t info[19] = {19, 0, 5, 1, static_cast<uint8_t>(off), static_cast<uint8_t>(off >> 8),
                                static_cast<uint8_t>(seg), static_cast<uint8_t>(seg >> 8)};
      std::memcpy(block, info, std::min<size_t>(r.cx, sizeof info));
      r.ax = 19;
      break;
    }
    default: break;
  }
}

// The functions called, without the send, receive and status calls of a
// running session, as hex numbers.
inline std::string ControlFunctions() {
  std::string out;
  char buf[4];
  for (uint8_t f : gFake.functions) {
    if (f == 0x01 || f == 0x02 || f == 0x03) continue;
    std::snprintf(buf, sizeof buf, "%02X", f);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = ProgramConfig{};
    config_.SysopName = "Jane Sysop";
    std::string pattern = (std::filesystem::temp_directory_path() / "tamlex-start-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    ResetModules();
  }
  // Every module back to its start through the reset registry, the emulated
  // UART's ports laid out, a fresh fake FOSSIL's state (not on its vector: see
  // InstallFakeFossil) and the scratch directory as drive C: again. SetUp runs
  // it, and a table of cases runs it before each case.
  void ResetModules() {
    ResetAll();
    UartInit();
    PortMutable() = PortDriver{};
    gFake = FakeFossil{};
    EnvOverride("TAMLEX_DRIVE_C", dir_.string());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::current_path(oldCwd_, ec);
    std::filesystem::remove_all(dir_, ec);
    IntResetHandlers();
  }
  // Writes a file under the scratch directory.
  void WriteFile(const std::string& relative, const std::string& bytes) {
    const auto path = dir_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  // A DOOR.SYS of twenty lines, CR LF ended.
  void WriteDoorSys(const std::string& port, const std::string& speed, const std::string& graphics) {
    std::string text;
    for (int line = 1; line <= 20; ++line) {
      std::string s;
      if (line == 1) s = port;
      if (line == 5) s = speed;
      if (line == 10) s = "JOHN DOE";
      if (line == 15) s = "20";
      if (line == 20) s = graphics;
      text += s + "\r\n";
    }
    WriteFile("DOOR.SYS", text);
  }
  // Puts the fake FOSSIL on interrupt 14h.
  static void InstallFakeFossil() { IntSetHandler(0x14, FakeFossilCall); }
  // Row r of the local screen without its trailing blanks.
  static std::string Row(int r) {
    std::string s = ScreenRowText(r);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  ProgramConfig config_;
  std::filesystem::path dir_, oldCwd_;
};
