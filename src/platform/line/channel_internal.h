// Inside the byte channels: the channel record and the opening steps that the
// channel files and their tests share. Not for the program; it uses channel.h.
#pragma once
#include <termios.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/line/channel.h"
#include "platform/line/charset.h"
#include "platform/line/telnet.h"

namespace tamlex::platform::line {

// A parsed channel value (what TAMLEX_COMn holds).
struct ChannelValue {
  ChannelKind kind = ChannelKind::kNone;
  std::string path;  // device of a tty
  std::string host;  // tcp and listen
  std::string port;
  int fd = -1;  // fd:N
  bool telnet = false;
  LineCharset charset = LineCharset::kUnnamed;
};

struct Channel {
  ChannelKind kind = ChannelKind::kNone;
  int readFd = -1;
  int writeFd = -1;
  bool ownsFds = false;    // close the descriptors with the channel
  bool isSocket = false;   // send and recv with MSG_DONTWAIT work on it
  bool isTerminal = false; // reads of 0 bytes and hang-ups as on a tty
  bool modemLines = false; // TIOCMGET answers: DCD and CTS are the line's own
  bool nonBlocking = false;  // the descriptors never block: no look before a transfer
  bool peerGone = false;
  bool telnet = false;
  LineCharset charset = LineCharset::kUnnamed;  // as the value names it
  TelnetState telnetState;
  KeyDecoder keys;  // the caller's keys as code page 437
  std::string inbound;    // bytes for the program not yet taken
  std::string outbound;   // line bytes not yet accepted by the descriptor
  // Output waiting for the line: outbound bytes, or a write that found no room
  // (`refused`). The stall clock runs from sendFromMs, which moves on whenever
  // the line takes a byte; a wait of stallLimitMs is a lost carrier.
  bool sendWaiting = false;
  bool refused = false;
  uint64_t sendFromMs = 0;
  uint64_t stallLimitMs = 0;
  bool restoreTermios = false;
  termios savedTermios{};
  // A serial line's DCD and CTS as last asked, and when (ClockMs).
  bool dcdSeen = true;
  bool ctsSeen = true;
  uint64_t linesAskedMs = 0;
  // Memory channel (tests): guarded because the test's far end may run on a
  // thread of its own; memWake is readable after every change it makes.
  std::mutex memMutex;
  int memWake = -1;
  std::string memIn;
  std::string memOut;
  bool memCarrier = true;
  bool memCts = true;
  bool memDtr = true;
};

// Forgets the run's port bindings and the stall setting read (part of ChannelReset).
void ChannelResetBindings();
// Gives a new channel the stall limit in force (ChannelStallSeconds).
void ChannelStartStallClock(Channel* c);
// Parses a channel value (see channel.h); false with reason when it is malformed.
bool ChannelParseValue(const std::string& value, ChannelValue& out, std::string& reason);
// A channel over descriptors that are already open. kStdio puts a terminal on
// readFd into raw mode until the channel closes; telnet sends the opening offers.
Channel* ChannelOpenFds(int readFd, int writeFd, ChannelKind kind, bool ownsFds, bool telnet,
                        LineCharset charset);
// Puts the terminal modes saved in the channel back at the end of the program
// (through the end-of-program chain) unless the channel is closed first.
void ChannelRestoreAtExit(Channel* c);
// A non-blocking listening socket for HOST:PORT (port 0 lets the system pick);
// -1 with reason.
int ChannelListen(const std::string& host, const std::string& port, std::string& reason);
// Waits for one caller on a non-blocking listening socket, asleep in the idle
// wait until a connection comes (ending early when the BBS hangs the door up or
// the watch gives the wait up), and returns the telnet channel on that
// connection; closes listenFd.
Channel* ChannelAcceptCaller(int listenFd, LineCharset charset, std::string& reason);

}  // namespace tamlex::platform::line
