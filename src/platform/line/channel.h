// Byte channels: the caller's line as Linux sees it. A COM port number is bound to
// a channel by a channel value, set for the run (ChannelBindPort) or by the
// environment variable TAMLEX_COMn:
//   a device path (/dev/ttyS0, /dev/ttyUSB0, a pty)  serial line through termios
//   stdio                                           the BBS's stdin and stdout
//   fd:N                                            an inherited socket, pipe or
//                                                   serial line (a terminal is
//                                                   served as a tty path is)
//   tcp:HOST:PORT                                   a connection the door makes
//   listen:HOST:PORT                                waits for one telnet caller
// A suffix ",telnet" turns on the telnet layer for the other kinds (listen always
// has it); ",utf8" or ",cp437" names the caller's character set. On a UTF-8
// line bytes 80h to FFh go out as their UTF-8 characters; on a CP437 line as
// they are. A line that names neither follows the run's choice
// (ChannelSetRunCharset), which the program makes once it has asked the
// caller's terminal. Keys come back as code page 437 (charset.h); bytes below
// 80h, escape sequences included, pass unchanged either way. Options may be
// combined, as in "tcp:bbs.example:2323,telnet,utf8".
// Carrier is the line's real state: DCD on a serial line (a pty, which has none,
// counts as carrier while its other side is open); on sockets and pipes, the peer
// not having closed. End of file, a hang-up (the peer closed or shut down its
// side) or a failed write is a lost carrier at once, and whatever the caller
// sent that the program has not read yet is thrown away with it, as a modem's
// receive buffer is when DCD drops; writes never raise SIGPIPE. A line that
// takes no byte at all for the stall limit while output waits for it is a lost
// carrier too: a caller who stops reading cannot hold the door.
// Nothing between the line and the program grows with what the caller does: the
// program's output is taken in chunks only when the last one has gone, telnet
// answers are bounded, and the line is read only as fast as the program takes
// its bytes, so a caller who floods it is held back by the kernel's own buffer
// and flow control.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tamlex::platform::line {

struct Channel;  // opaque

enum class ChannelKind { kNone, kTty, kStdio, kFd, kTcp, kListen, kMemory };

// The caller's character set: named by a line's value, or not.
enum class LineCharset : uint8_t { kUnnamed, kCp437, kUtf8 };
// The character set of the lines that name none, also of those already open:
// code page 437 until the program chooses (kUnnamed counts as code page 437).
void ChannelSetRunCharset(LineCharset charset);
LineCharset ChannelRunCharset();
// The character set the value bound to COM port n names; kUnnamed when it names
// none or cannot be read.
LineCharset ChannelPortCharset(int port);
// True when the line sends and reads UTF-8 now.
bool ChannelSpeaksUtf8(const Channel* c);

// How long a line may take no byte at all while output waits for it before it
// counts as a lost carrier.
constexpr int kLineStallSeconds = 60;
// The stall limit for lines opened from now on: the setting TAMLEX_STALL_SECONDS
// when it holds a whole number of seconds from 1 to 86400 (read once, at the
// first open after a reset), else kLineStallSeconds.
int ChannelStallSeconds();

// Binds COM port n (1..9) to a channel value for this run; the binding is
// consulted before TAMLEX_COMn (a drop file that hands over a descriptor uses
// it). An empty value removes the binding. False for a port outside 1..9.
bool ChannelBindPort(int port, const std::string& value);
// The channel value COM port n is bound to: the run's binding, else TAMLEX_COMn,
// else empty.
std::string ChannelPortValue(int port);
// Opens the channel bound to COM port n (1..9). nullptr when the port is bound to
// nothing or the channel cannot be opened; reason tells why, and
// ChannelLastFailure holds the one-line report for the sysop, naming what to set.
Channel* ChannelOpenForPort(int port, std::string& reason);
const std::string& ChannelLastFailure();  // "" when the last open succeeded
// Opens a channel from a value written as above.
Channel* ChannelOpenValue(const std::string& value, std::string& reason);
void ChannelClose(Channel* c);

// While a listen: channel waits for its caller: show is called once with the
// line saying what it waits for (standard error gets it without a watch), and
// giveUp each time the wait wakes (a local key wakes it, nothing wakes it on a
// timer); it takes the keys it looks at, and true ends the wait with no caller.
struct ChannelWaitWatch {
  void (*show)(const std::string& line) = nullptr;
  bool (*giveUp)() = nullptr;
};
void ChannelSetWaitWatch(const ChannelWaitWatch& watch);

// What an inherited descriptor is, for a drop file that hands one over.
enum class DescriptorKind { kNotOpen, kSocket, kTerminal, kPipe, kFile, kDirectory, kOther };
DescriptorKind ChannelDescriptorKind(int fd);
const char* ChannelDescriptorKindName(DescriptorKind kind);  // "a socket", "not open", ...
// Forgets the port bindings, the last failure, the wait's watch, the run's
// character set and the terminals waiting to be restored at the end (tests
// start clean).
void ChannelReset();
ChannelKind ChannelGetKind(const Channel* c);

// Non-blocking transfers. Read returns the bytes available now (0 when none);
// write takes what the line accepts now.
size_t ChannelRead(Channel* c, uint8_t* buf, size_t max);
size_t ChannelWrite(Channel* c, const uint8_t* buf, size_t len);
// Line state: carrier (DCD on a tty; the peer still there on sockets and pipes)
// and clear-to-send (CTS on a tty; elsewhere, the line took all it was handed).
bool ChannelCarrier(Channel* c);
bool ChannelClearToSend(Channel* c);
void ChannelSetSpeed(Channel* c, long bitsPerSecond);  // ttys only
// Waits at most maxMs for the line to take output (no busy loop).
void ChannelWaitWritable(Channel* c, int maxMs);
// The line as last seen, without a system call: the carrier (the peer not
// gone; DCD on a serial line, whose modem lines are asked again at most once
// a second) and clear-to-send (CTS on a serial line, no output backlog
// elsewhere). A memory channel reports what its test set.
bool ChannelCarrierSeen(Channel* c);
bool ChannelClearToSendSeen(Channel* c);
// Output the line took from the program but its descriptor has not yet taken.
bool ChannelOutputPending(const Channel* c);
// The ClockMs at which waiting output makes the line a lost carrier (the stall
// limit), for whoever waits on it; UINT64_MAX while nothing waits.
uint64_t ChannelStallDeadline(const Channel* c);
// What to wait for on ChannelPollFd now: input when the caller wants it, room
// while output waits. A memory channel's descriptor tells of every change the
// test makes, so it is always watched for input.
short ChannelWaitEvents(const Channel* c, bool wantInput);
// poll() reported revents on ChannelPollFd: a hang-up or an error is looked
// into at once (the carrier may be gone), a memory channel's notice is taken.
void ChannelNoteEvents(Channel* c, short revents);
// DTR: lowering it hangs the caller up where the door holds the line (a serial
// line's DTR drops, a socket is shut down); standard input and output and pipes
// are left as they are.
void ChannelSetDtr(Channel* c, bool on);
// Waits until written data has left, at most maxMs; false when it gave up.
bool ChannelDrain(Channel* c, int maxMs);
void ChannelDiscardOutput(Channel* c);
void ChannelDiscardInput(Channel* c);
// The descriptor to wait on for input (-1 for none).
int ChannelPollFd(const Channel* c);

// A memory channel for tests: the test side pushes received bytes and takes sent
// ones; carrier and CTS are set by the test. Its poll descriptor becomes
// readable at every push and every change of carrier or CTS.
Channel* ChannelOpenMemory();
void ChannelMemoryPush(Channel* c, const std::string& bytes);
std::string ChannelMemoryTake(Channel* c);
// The far end as a slow reader: it holds at most room bytes the test has not
// taken (0: no bound), and the test takes them max at a time. A bounded far
// end tells the stall clock what it holds, as a socket does.
std::string ChannelMemoryTake(Channel* c, size_t max);
void ChannelMemorySetRoom(Channel* c, size_t room);
void ChannelMemorySetCarrier(Channel* c, bool on);
void ChannelMemorySetCts(Channel* c, bool on);
// Whether the program holds the memory line's DTR up (it does until it lowers it).
bool ChannelMemoryDtr(Channel* c);

}  // namespace tamlex::platform::line
