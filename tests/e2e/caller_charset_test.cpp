// The caller's character set found by the door itself: a terminal that shows
// UTF-8, one that shows code page 437, and one that answers nothing (taken as
// code page 437), each on a socket and on the door's stdio, on both port
// drivers, with no character set named anywhere. The editor form's frame and
// fill reach the caller as the bytes its terminal shows, the caller's screen
// matches the sysop's, a letter typed in either character set is stored as
// the letter, and the run ends by naming the choice.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <string>

#include "caller_line.h"
#include "userfile/userfile.h"

using namespace tamlex::userfile;

namespace {

enum class Terminal { kUtf8, kCp437, kSilent };
enum class Transport { kSocket, kStdio };

struct CharsetCase {
  const char* name;
  Terminal terminal;
  Transport transport;
  const char* setup;  // the port driver
};

void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// True when every byte from 80h on is part of a well-formed UTF-8 character.
bool WellFormedUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > s.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// The caller's side, whichever way the line goes, and the sysop's terminal.
class CallerSide {
 public:
  explicit CallerSide(const CharsetCase& c) : c_(c) {
    if (c.terminal != Terminal::kUtf8) {
      socket_.ShowCp437();
      stdio_.ShowCp437();
    }
    if (c.terminal == Terminal::kSilent) socket_.StaySilent();
    if (c.terminal != Terminal::kSilent) stdio_.AnswerQueries();
  }
  // Starts the door with COM1 on the socket or on its stdio; no character set
  // is named.
  bool Start(const DemoCopy& bbs) {
    if (c_.transport == Transport::kSocket) {
      if (!socket_.OpenPair()) return false;
      const bool started = StartDoor(sysopOnStdio_, bbs, "fd:" + std::to_string(socket_.DoorFd()));
      socket_.ReleaseDoorEnd();
      return started;
    }
    return sysopTty_.Open() &&
           stdio_.Start(BinaryPath("tamlex"), {}, bbs.Dir(),
                        {{"RA", bbs.Dir()}, {"TAMLEX_COM1", "stdio"}, {"TAMLEX_LOCAL_TTY", sysopTty_.Path()}});
  }
  void Send(const std::string& keys) {
    if (c_.transport == Transport::kSocket) {
      socket_.Send(keys);
    } else {
      stdio_.Send(keys);
    }
  }
  const VTermGrid& CallerGrid() const { return c_.transport == Transport::kSocket ? socket_.Grid() : stdio_.Grid(); }
  const VTermGrid& SysopGrid() const {
    return c_.transport == Transport::kSocket ? sysopOnStdio_.Grid() : sysopTty_.Grid();
  }
  const std::string& CallerBytes() const {
    return c_.transport == Transport::kSocket ? socket_.RawInput() : stdio_.RawOutput();
  }
  std::string CallerText() const {
    return c_.transport == Transport::kSocket ? socket_.ScreenText() : stdio_.ScreenText();
  }
  std::string SysopText() const {
    return c_.transport == Transport::kSocket ? sysopOnStdio_.ScreenText() : sysopTty_.ScreenText();
  }
  // Reads both sides at most ms.
  void Pump(int ms) {
    if (c_.transport == Transport::kSocket) {
      struct pollfd p[2] = {{socket_.Fd(), POLLIN, 0}, {sysopOnStdio_.MasterFd(), POLLIN, 0}};
      poll(p, 2, ms);
      socket_.Pump(0);
      sysopOnStdio_.ReadOutput(0);
    } else {
      struct pollfd p[2] = {{stdio_.MasterFd(), POLLIN, 0}, {sysopTty_.MasterFd(), POLLIN, 0}};
      poll(p, 2, ms);
      stdio_.ReadOutput(0);
      sysopTty_.Pump(0);
    }
  }
  bool WaitBoth(const std::string& text, int timeoutMs = 8000) {
    const int64_t deadline = NowMs() + timeoutMs;
    while (CallerText().find(text) == std::string::npos || SysopText().find(text) == std::string::npos) {
      if (NowMs() >= deadline) return false;
      Pump(10);
    }
    return true;
  }
  void WaitQuiet(int quietMs = 250) {
    const int64_t deadline = NowMs() + 10000;
    size_t seen = CallerBytes().size() + SysopBytes();
    int64_t last = NowMs();
    while (NowMs() < deadline && NowMs() - last < quietMs) {
      Pump(10);
      const size_t now = CallerBytes().size() + SysopBytes();
      if (now != seen) {
        seen = now;
        last = NowMs();
      }
    }
  }
  // The door's exit code once it ends; the sysop's terminal read to the end.
  int WaitExit() {
    if (c_.transport == Transport::kSocket) return sysopOnStdio_.WaitExit(10000);
    const int code = stdio_.WaitExit(10000);
    sysopTty_.Pump(200);
    return code;
  }

 private:
  size_t SysopBytes() const {
    return c_.transport == Transport::kSocket ? sysopOnStdio_.RawOutput().size() : sysopTty_.RawOutput().size();
  }
  const CharsetCase& c_;
  CallerLine socket_;
  PtySession sysopOnStdio_;  // the sysop's terminal when the caller is on a socket
  PtySession stdio_{24, 80};  // the caller's terminal on the door's stdio
  PtyTerminal sysopTty_;     // the sysop's terminal then (TAMLEX_LOCAL_TTY)
};

class CallerCharset : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(CallerCharset, FormReachesTheCallerInItsCharacterSet) {
  const CharsetCase& c = GetParam();
  DemoCopy bbs(std::string("charset_") + c.name);
  if (*c.setup) {
    ASSERT_TRUE(bbs.Setup(c.setup));
  }
  const std::string usersBefore = bbs.Read("USERS.BBS");
  CallerSide side(c);
  ASSERT_TRUE(side.Start(bbs));
  // The form's key hints differ by side: row 1, and the postcode and help keys on row 24.
  const CellArea helpHint{60, 1, 76, 1}, postcodeKey{33, 24, 36, 24}, helpKey{48, 24, 51, 24};
  auto step = [&](const std::string& keys, const std::string& shows) {
    SCOPED_TRACE(keys);
    if (!keys.empty()) side.Send(keys);
    ASSERT_TRUE(side.WaitBoth(shows)) << "caller:\n" << side.CallerText() << "sysop:\n" << side.SysopText();
    side.WaitQuiet();
  };
  step("", "Version");
  step("e", "Please Enter Name To Edit : ");
  const size_t formFrom = side.CallerBytes().size();
  step("John Smith\r", "Birmingham");
  const std::string form = side.CallerBytes().substr(formFrom);
  // The frame's corner and line and the field fill, as the terminal shows them.
  if (c.terminal == Terminal::kUtf8) {
    EXPECT_TRUE(Has(form, "\u250c\u2500")) << "frame in UTF-8";
    EXPECT_TRUE(Has(form, "\u2591\u2591\u2591")) << "fill in UTF-8";
  } else {
    EXPECT_TRUE(Has(form, "\xda\xc4")) << "frame in code page 437";
    EXPECT_TRUE(Has(form, "\xb0\xb0\xb0")) << "fill in code page 437";
    EXPECT_FALSE(Has(form, "\u2591")) << "no UTF-8 fill";
    EXPECT_FALSE(Has(form, "\u2500")) << "no UTF-8 frame";
  }
  EXPECT_EQ(CompareScreens(side.CallerGrid(), side.SysopGrid(), 24, {helpHint, postcodeKey, helpKey}), "")
      << "caller:\n" << side.CallerText() << "sysop:\n" << side.SysopText();
  // The location typed with a u-umlaut: UTF-8 from a UTF-8 terminal, byte 81h
  // from a CP437 one; the silent terminal's typist sits behind a BBS that
  // makes keys UTF-8.
  const std::string zurich = c.terminal == Terminal::kCp437 ? "Z\x81rich" : "Z\xc3\xbcrich";
  step("22\r" + std::string(26, '\b') + zurich + "\r", "Area You Sure y/N : ");
  EXPECT_TRUE(Has(side.CallerText(), "Z\u00fcrich") && Has(side.SysopText(), "Z\u00fcrich"))
      << "caller:\n" << side.CallerText() << "sysop:\n" << side.SysopText();
  step("y", "Z\u00fcrich");
  step("\x1b", "Save Changes?");
  step("y", "Version");
  side.Send("q");
  EXPECT_EQ(side.WaitExit(), 0);
  if (c.terminal == Terminal::kUtf8) {
    EXPECT_TRUE(WellFormedUtf8(side.CallerBytes())) << "no code page 437 byte anywhere";
  }
  const char* report = c.terminal == Terminal::kUtf8
                           ? "Tamlex: the caller's character set was UTF-8 (the terminal answered the probe)"
                       : c.terminal == Terminal::kCp437
                           ? "Tamlex: the caller's character set was CP437 (the terminal answered the probe)"
                           : "Tamlex: the caller's character set was CP437 (no answer to the probe)";
  EXPECT_TRUE(Has(side.SysopText(), report)) << side.SysopText();
  // The record holds the letter in code page 437, whatever the terminal sent.
  const std::string users = bbs.Read("USERS.BBS");
  ASSERT_EQ(users.size(), usersBefore.size());
  UserRecord john;
  UserRecordDecode(reinterpret_cast<const uint8_t*>(users.data()) + 2 * kUserRecordSize, john);
  EXPECT_EQ(john.Name, "John Smith");
  EXPECT_EQ(john.Location, "Z\x81rich");
}

const CharsetCase kCases[] = {
    {"Utf8SocketUart", Terminal::kUtf8, Transport::kSocket, ""},
    {"Utf8SocketFossil", Terminal::kUtf8, Transport::kSocket, "UseFossilDriver=yes"},
    {"Utf8StdioUart", Terminal::kUtf8, Transport::kStdio, ""},
    {"Utf8StdioFossil", Terminal::kUtf8, Transport::kStdio, "UseFossilDriver=yes"},
    {"Cp437SocketUart", Terminal::kCp437, Transport::kSocket, ""},
    {"Cp437SocketFossil", Terminal::kCp437, Transport::kSocket, "UseFossilDriver=yes"},
    {"Cp437StdioUart", Terminal::kCp437, Transport::kStdio, ""},
    {"Cp437StdioFossil", Terminal::kCp437, Transport::kStdio, "UseFossilDriver=yes"},
    {"SilentSocketUart", Terminal::kSilent, Transport::kSocket, ""},
    {"SilentSocketFossil", Terminal::kSilent, Transport::kSocket, "UseFossilDriver=yes"},
    {"SilentStdioUart", Terminal::kSilent, Transport::kStdio, ""},
    {"SilentStdioFossil", Terminal::kSilent, Transport::kStdio, "UseFossilDriver=yes"},
};
INSTANTIATE_TEST_SUITE_P(Callers, CallerCharset, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CharsetCase>& i) { return std::string(i.param.name); });

}  // namespace
