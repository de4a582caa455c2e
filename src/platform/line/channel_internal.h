// Inside the byte channels: the channel record, the backend interface every
// kind of line implements, and the opening steps that the channel files and
// their tests share. Not for the program; it uses channel.h.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <cstdint>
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

struct MemoryLine;  // the test's far end of a memory channel (channel_memory.cpp)

// What a kind of line does below the telnet and UTF-8 layers. channel.cpp
// keeps everything the kinds share (the program's buffers, the stall clock);
// a backend only moves bytes and tells the line's state. Every entry is set.
struct ChannelBackend {
  // Reads what the line has now: -1 when nothing is there, 0 at the end of
  // the line, else the count.
  ssize_t (*read)(Channel& c, uint8_t* buf, size_t max);
  // Writes what the line takes now and returns the count; a line found dead
  // sets peerGone.
  size_t (*write)(Channel& c, const uint8_t* buf, size_t len);
  // Whether the program's output may be handed to the line at all now (a
  // memory line with CTS off takes nothing).
  bool (*accepting)(Channel& c);
  // The carrier looked at now (a system call may be made); a line found gone
  // sets peerGone.
  bool (*carrier)(Channel& c);
  // The carrier as last seen, asking a serial line again when its answer is old.
  bool (*carrierSeen)(Channel& c);
  // Clear-to-send looked at now / as last seen.
  bool (*clearToSend)(Channel& c);
  bool (*clearToSendSeen)(Channel& c);
  // Bytes the line took that its far end has not taken yet; -1 when the line
  // cannot tell.
  long (*unsent)(Channel& c);
  // The poll events to wait for and the descriptor to wait on.
  short (*waitEvents)(const Channel& c, bool wantInput);
  int (*pollFd)(const Channel& c);
  // poll() reported revents on the descriptor.
  void (*noteEvents)(Channel& c, short revents);
  // Waits at most maxMs for room to write.
  void (*waitWritable)(Channel& c, int maxMs);
  // Throws away what the line itself holds in one direction (input: what the
  // caller sent; else output not yet sent).
  void (*discard)(Channel& c, bool input);
  // The line is lost: what the far end sent and the program has not read goes.
  void (*lose)(Channel& c);
  void (*setSpeed)(Channel& c, long bitsPerSecond);
  // Lowers or raises DTR (see ChannelSetDtr).
  void (*setDtr)(Channel& c, bool on);
  // Lets go of what the backend holds (descriptors, the memory line).
  void (*close)(Channel& c);
};

struct Channel {
  ChannelKind kind = ChannelKind::kNone;
  const ChannelBackend* backend = nullptr;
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
  // the far end is seen to take a byte; a wait of stallLimitMs is a lost
  // carrier. Where the line tells how much it holds unsent (the backend's
  // unsent), that count is looked at every sample period while output waits:
  // the far end took bytes when it fell by more than what was written since.
  // Elsewhere a write the line accepts counts as a byte taken.
  bool sendWaiting = false;
  bool refused = false;
  uint64_t sendFromMs = 0;
  uint64_t stallLimitMs = 0;
  bool unsentKnown = false;   // the backend answers unsent
  long unsentSeen = -1;       // its answer at the last sample
  size_t writtenSince = 0;    // bytes the line accepted since that sample
  uint64_t sampleDueMs = 0;   // when the next sample is taken
  bool restoreTermios = false;
  termios savedTermios{};
  // A serial line's DCD and CTS as last asked, and when (ClockMs).
  bool dcdSeen = true;
  bool ctsSeen = true;
  uint64_t linesAskedMs = 0;
  MemoryLine* memory = nullptr;  // a memory channel's far end
};

// The backends, one per kind, each in its file (channel_tty.cpp, ...). The
// descriptor kinds build theirs from the shared descriptor operations below.
extern const ChannelBackend kTtyBackend;
extern const ChannelBackend kStdioBackend;
extern const ChannelBackend kFdBackend;
extern const ChannelBackend kTcpBackend;
extern const ChannelBackend kListenBackend;
extern const ChannelBackend kMemoryBackend;

// Descriptor operations the descriptor backends share (channel_descriptor.cpp).
namespace descriptor {
ssize_t Read(Channel& c, uint8_t* buf, size_t max);
size_t Write(Channel& c, const uint8_t* buf, size_t len);
bool Accepting(Channel& c);
bool Carrier(Channel& c);
bool CarrierSeen(Channel& c);
bool ClearToSend(Channel& c);
bool ClearToSendSeen(Channel& c);
long Unsent(Channel& c);
short WaitEvents(const Channel& c, bool wantInput);
int PollFd(const Channel& c);
void NoteEvents(Channel& c, short revents);
void WaitWritable(Channel& c, int maxMs);
void Discard(Channel& c, bool input);
void Lose(Channel& c);
void SetSpeed(Channel& c, long bitsPerSecond);
void SetDtr(Channel& c, bool on);
void Close(Channel& c);
// Asks a serial line for DCD and CTS now.
void AskModemLines(Channel& c);
// Whether a descriptor reports any of the events now.
short PollNow(int fd, short events);
}  // namespace descriptor

// Pushes the outbound backlog to the line as far as it goes (channel.cpp).
void ChannelFlushOutbound(Channel* c);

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
// Raw mode for a caller's terminal (channel_tty.cpp).
void ChannelMakeRaw(termios& t);
// Puts a serial line (or pty) into raw mode with its modes kept for the end (channel_tty.cpp).
void ChannelTakeSerialLine(Channel* c);
// The kinds' openers, each in its own file.
Channel* ChannelOpenTty(const ChannelValue& value, std::string& reason);
Channel* ChannelOpenStdio(const ChannelValue& value);
Channel* ChannelOpenFd(const ChannelValue& value, std::string& reason);
Channel* ChannelOpenTcp(const ChannelValue& value, std::string& reason);
Channel* ChannelOpenListen(const ChannelValue& value, std::string& reason);
// What a listen: wait shows and how it is given up (channel_open.cpp).
const ChannelWaitWatch& ChannelGetWaitWatch();
// A non-blocking listening socket for HOST:PORT (port 0 lets the system pick);
// -1 with reason.
int ChannelListen(const std::string& host, const std::string& port, std::string& reason);
// Waits for one caller on a non-blocking listening socket, asleep in the idle
// wait until a connection comes (ending early when the BBS hangs the door up or
// the watch gives the wait up), and returns the telnet channel on that
// connection; closes listenFd.
Channel* ChannelAcceptCaller(int listenFd, LineCharset charset, std::string& reason);

}  // namespace tamlex::platform::line
