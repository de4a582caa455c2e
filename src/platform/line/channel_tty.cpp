// A serial line (or a pty) named by its device path: raw mode with the modes
// it had put back at the end, DCD and CTS from its modem lines, its speed, and
// flushes of what its driver holds.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/program.h"
#include "platform/line/channel_internal.h"

using namespace tamlex::platform::dos;

namespace tamlex::platform::line {

namespace {

// The termios speed constant for a bit rate; 0 when the rate has none.
speed_t SpeedConstant(long bps) {
  struct Row {
    long bps;
    speed_t code;
  };
  static constexpr Row kSpeeds[] = {
      {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},     {4800, B4800},
      {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},   {115200, B115200},
      {230400, B230400},
  };
  for (const Row& r : kSpeeds) {
    if (r.bps == bps) return r.code;
  }
  return 0;
}

// Sets the line's speed; a rate termios does not know is left alone.
void SetSpeed(Channel& c, long bitsPerSecond) {
  const speed_t code = SpeedConstant(bitsPerSecond);
  termios t{};
  if (code == 0 || tcgetattr(c.readFd, &t) != 0) return;
  cfsetispeed(&t, code);
  cfsetospeed(&t, code);
  tcsetattr(c.readFd, TCSANOW, &t);
}

// What the serial driver holds in one direction goes.
void Discard(Channel& c, bool input) { tcflush(input ? c.readFd : c.writeFd, input ? TCIFLUSH : TCOFLUSH); }

}  // namespace

const ChannelBackend kTtyBackend = {
    descriptor::Read,          descriptor::Write,       descriptor::Accepting,
    descriptor::Carrier,       descriptor::CarrierSeen, descriptor::ClearToSend,
    descriptor::ClearToSendSeen, descriptor::Unsent,    descriptor::WaitEvents,
    descriptor::PollFd,        descriptor::NoteEvents,  descriptor::WaitWritable,
    Discard,                   descriptor::Lose,        SetSpeed,
    descriptor::SetDtr, descriptor::Close,
};

// Raw mode for a caller's terminal: no echo, no line editing, no signals from
// keys, no output processing; one byte is a complete read.
void ChannelMakeRaw(termios& t) {
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

// Puts a serial line (or pty) into raw mode with its modes kept for the end.
// DCD is read from the modem lines when the device has them; it does not gate
// the open (CLOCAL), but once the line is taken with DCD up, its drop hangs
// the line up.
void ChannelTakeSerialLine(Channel* c) {
  termios saved{};
  if (tcgetattr(c->readFd, &saved) != 0) return;
  // The caller stays on the line after the door: closing it must not drop DTR,
  // so hang-up on close is off now and in the modes put back at the end.
  saved.c_cflag &= ~HUPCL;
  termios raw = saved;
  ChannelMakeRaw(raw);
  raw.c_cflag |= CLOCAL | CREAD;
  tcsetattr(c->readFd, TCSANOW, &raw);
  c->restoreTermios = true;
  c->savedTermios = saved;
  ChannelRestoreAtExit(c);
  int lines = 0;
  c->modemLines = ioctl(c->readFd, TIOCMGET, &lines) == 0;
  if (!c->modemLines) return;
  c->dcdSeen = (lines & TIOCM_CAR) != 0;
  c->ctsSeen = (lines & TIOCM_CTS) != 0;
  c->linesAskedMs = ClockMs();
  // With the caller on the line, DCD now gates it: when it drops the tty hangs
  // up, which the idle wait sees at once instead of asking for DCD on a timer.
  if (c->dcdSeen) {
    raw.c_cflag &= ~CLOCAL;
    tcsetattr(c->readFd, TCSANOW, &raw);
  }
}

// Opens a serial line or pty by its device path.
Channel* ChannelOpenTty(const ChannelValue& value, std::string& reason) {
  const int fd = open(value.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = value.path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios modes{};
  if (!isatty(fd) || tcgetattr(fd, &modes) != 0) {
    reason = value.path + ": not a terminal device";
    close(fd);
    return nullptr;
  }
  return ChannelOpenFds(fd, fd, ChannelKind::kTty, true, value.telnet, value.charset);
}

}  // namespace tamlex::platform::line
