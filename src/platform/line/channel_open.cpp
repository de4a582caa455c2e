// Opening a channel: the TAMLEX_COMn binding of a COM port, the value
// syntax, and the five kinds of line (serial tty, the BBS's stdio, an inherited
// descriptor, an outgoing TCP connection, a one-caller telnet listener), and
// what an inherited descriptor is.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/line/channel_internal.h"

using namespace tamlex::platform::dos;

namespace tamlex::platform::line {

namespace {

// The run's port bindings, consulted before TAMLEX_COMn.
std::string gBoundPorts[9];
// The report of the last port that could not be opened.
std::string gLastFailure;
// What a listen: wait shows and how it can be given up.
ChannelWaitWatch gWaitWatch;
// The stall limit from TAMLEX_STALL_SECONDS, 0 until it is first needed.
int gStallSeconds = 0;
constexpr long kMaxStallSeconds = 86400;

constexpr int kConnectTimeoutMs = 10000;

// Writes to a line whose reader has gone must fail with EPIPE, not kill the door.
void IgnoreSigpipe() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
}

// Parses a whole decimal number within [lo, hi].
bool ParseNumber(const std::string& text, long lo, long hi, long& out) {
  if (text.empty() || text.size() > 10) return false;
  long v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + (ch - '0');
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// Splits HOST:PORT at the last colon; a host in brackets may hold colons (IPv6).
bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  long number = 0;
  return !host.empty() && ParseNumber(port, 1, 65535, number);
}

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

// Raw mode for a caller's terminal: no echo, no line editing, no signals from
// keys, no output processing; one byte is a complete read.
void MakeRaw(termios& t) {
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

// Puts a serial line (or pty) into raw mode with its modes kept for the end.
// DCD is read from the modem lines when the device has them; it does not gate
// the open (CLOCAL), but once the line is taken with DCD up, its drop hangs
// the line up.
void TakeSerialLine(Channel* c) {
  termios saved{};
  if (tcgetattr(c->readFd, &saved) != 0) return;
  // The caller stays on the line after the door: closing it must not drop DTR,
  // so hang-up on close is off now and in the modes put back at the end.
  saved.c_cflag &= ~HUPCL;
  termios raw = saved;
  MakeRaw(raw);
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
Channel* OpenTty(const ChannelValue& value, std::string& reason) {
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

// Connects to HOST:PORT, waiting a bounded time for the other side to answer.
Channel* OpenTcp(const ChannelValue& value, std::string& reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(value.host.c_str(), value.port.c_str(), &hints, &list);
  if (rc != 0) {
    reason = value.host + ": " + gai_strerror(rc);
    return nullptr;
  }
  reason = value.host + ":" + value.port + ": no address answered";
  int fd = -1;
  for (addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int err = 0;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        err = poll(&p, 1, kConnectTimeoutMs) == 1 ? 0 : ETIMEDOUT;
        socklen_t len = sizeof err;
        if (err == 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      }
    }
    if (err != 0) {
      reason = value.host + ":" + value.port + ": " + std::strerror(err);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(list);
  if (fd < 0) return nullptr;
  return ChannelOpenFds(fd, fd, ChannelKind::kTcp, true, value.telnet, value.charset);
}

// The listening socket as a source of the idle wait while it waits for its
// caller, and what the wait has seen: a connection to accept, or the watch
// giving the wait up.
struct AcceptWait {
  int listenFd = -1;
  bool connection = false;
  bool givenUp = false;
};

int WatchListener(void* user, short& events) {
  events = POLLIN;
  return static_cast<AcceptWait*>(user)->listenFd;
}

// Readable (or in error, which accept then reports): a caller is there.
bool ListenerReady(void* user, short revents) {
  if (revents != 0) static_cast<AcceptWait*>(user)->connection = true;
  return revents != 0;
}

// Ends the wait for a caller: a connection, a hang-up, or the watch giving up,
// asked each time the wait wakes (a key from the sysop wakes it).
bool CallerOrGiveUp(void* user) {
  AcceptWait& w = *static_cast<AcceptWait*>(user);
  if (w.connection || ProgramHangupRequested()) return true;
  w.givenUp = gWaitWatch.giveUp != nullptr && gWaitWatch.giveUp();
  return w.givenUp;
}

// Waits for one telnet caller on HOST:PORT, saying so where the watch shows it
// (standard error without one).
Channel* OpenListen(const ChannelValue& value, std::string& reason) {
  const int fd = ChannelListen(value.host, value.port, reason);
  if (fd < 0) return nullptr;
  const std::string waiting = "Tamlex: waiting for a telnet caller on " + value.host + ":" + value.port;
  if (gWaitWatch.show != nullptr) {
    gWaitWatch.show(waiting);
  } else {
    std::fprintf(stderr, "%s\n", waiting.c_str());
  }
  return ChannelAcceptCaller(fd, value.charset, reason);
}

}  // namespace

// Parses "KIND[,telnet][,utf8|,cp437]" as channel.h describes it.
bool ChannelParseValue(const std::string& value, ChannelValue& out, std::string& reason) {
  out = ChannelValue{};
  std::string base = value;
  const size_t comma = value.find(',');
  std::string options;
  if (comma != std::string::npos) {
    base = value.substr(0, comma);
    options = value.substr(comma + 1);
  }
  while (!options.empty() || comma != std::string::npos) {
    const size_t next = options.find(',');
    const std::string opt = options.substr(0, next);
    if (opt == "telnet") {
      out.telnet = true;
    } else if (opt == "utf8" || opt == "cp437") {
      const LineCharset named = opt == "utf8" ? LineCharset::kUtf8 : LineCharset::kCp437;
      if (out.charset != LineCharset::kUnnamed && out.charset != named) {
        reason = "\"" + value + "\" names both utf8 and cp437";
        return false;
      }
      out.charset = named;
    } else {
      reason = "unknown option \"" + opt + "\" in \"" + value + "\" (telnet, utf8 or cp437)";
      return false;
    }
    if (next == std::string::npos) break;
    options = options.substr(next + 1);
  }
  long number = 0;
  if (!base.empty() && base[0] == '/') {
    out.kind = ChannelKind::kTty;
    out.path = base;
  } else if (base == "stdio") {
    out.kind = ChannelKind::kStdio;
  } else if (base.rfind("fd:", 0) == 0 && ParseNumber(base.substr(3), 0, INT_MAX, number)) {
    out.kind = ChannelKind::kFd;
    out.fd = static_cast<int>(number);
  } else if (base.rfind("tcp:", 0) == 0 && SplitHostPort(base.substr(4), out.host, out.port)) {
    out.kind = ChannelKind::kTcp;
  } else if (base.rfind("listen:", 0) == 0 && SplitHostPort(base.substr(7), out.host, out.port)) {
    out.kind = ChannelKind::kListen;
    out.telnet = true;
  } else {
    reason = "\"" + value + "\" is not a line (a device path, stdio, fd:N, tcp:HOST:PORT or listen:HOST:PORT)";
    return false;
  }
  return true;
}

// Wraps open descriptors in a channel.
Channel* ChannelOpenFds(int readFd, int writeFd, ChannelKind kind, bool ownsFds, bool telnet, LineCharset charset) {
  IgnoreSigpipe();
  Channel* c = new Channel;
  c->kind = kind;
  c->readFd = readFd;
  c->writeFd = writeFd;
  c->ownsFds = ownsFds;
  c->telnet = telnet;
  c->charset = charset;
  struct stat rs {}, ws {};
  c->isSocket = fstat(readFd, &rs) == 0 && S_ISSOCK(rs.st_mode) && fstat(writeFd, &ws) == 0 && S_ISSOCK(ws.st_mode);
  c->isTerminal = isatty(readFd) != 0;
  ChannelStartStallClock(c);
  if (c->isSocket) {
    const int one = 1;
    setsockopt(writeFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // fails harmlessly off TCP
  }
  // A serial line, named by its device or inherited as a descriptor, is raw
  // before anything is sent on it.
  if ((kind == ChannelKind::kTty || kind == ChannelKind::kFd) && c->isTerminal) TakeSerialLine(c);
  if (kind == ChannelKind::kStdio && c->isTerminal && tcgetattr(readFd, &c->savedTermios) == 0) {
    termios raw = c->savedTermios;
    MakeRaw(raw);
    if (tcsetattr(readFd, TCSANOW, &raw) == 0) {
      c->restoreTermios = true;
      ChannelRestoreAtExit(c);
    }
  }
  c->nonBlocking = (fcntl(readFd, F_GETFL) & O_NONBLOCK) != 0 && (fcntl(writeFd, F_GETFL) & O_NONBLOCK) != 0;
  if (telnet) {
    c->outbound = TelnetGreeting(c->telnetState);
    ChannelWrite(c, nullptr, 0);
  }
  return c;
}

// A listening socket for one caller.
int ChannelListen(const std::string& host, const std::string& port, std::string& reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    reason = host + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  for (addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      reason = host + ":" + port + ": " + std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(list);
  return fd;
}

// Accepts the one caller; the listener is closed either way. The wait sleeps
// in the idle wait over the listener, the sysop's keyboard and the hangup
// pipe, with no time-out: a connection, a key that gives the wait up, or the
// BBS hanging the door up ends it at once.
Channel* ChannelAcceptCaller(int listenFd, LineCharset charset, std::string& reason) {
  AcceptWait wait;
  wait.listenFd = listenFd;
  IdleSource source;
  source.user = &wait;
  source.watch = WatchListener;
  source.ready = ListenerReady;
  const int handle = IdleAddSource(source);
  int fd = -1;
  for (;;) {
    IdleWaitUntil(CallerOrGiveUp, &wait, kIdleForever);
    if (ProgramHangupRequested()) {
      reason = "hung up while waiting for a caller";
      break;
    }
    if (wait.givenUp) {
      reason = "the wait for a caller was given up";
      break;
    }
    if (!wait.connection) continue;
    wait.connection = false;
    fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) break;
    // A caller who went again before the accept: the wait goes on.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      reason = std::string("accept: ") + std::strerror(errno);
      break;
    }
  }
  IdleRemoveSource(handle);
  close(listenFd);
  if (fd < 0) return nullptr;
  return ChannelOpenFds(fd, fd, ChannelKind::kListen, true, true, charset);
}

// Opens a channel from its value.
Channel* ChannelOpenValue(const std::string& value, std::string& reason) {
  ChannelValue s;
  if (!ChannelParseValue(value, s, reason)) return nullptr;
  switch (s.kind) {
    case ChannelKind::kTty:
      return OpenTty(s, reason);
    case ChannelKind::kStdio:
      ProgramSetStdoutReserved(true);
      return ChannelOpenFds(STDIN_FILENO, STDOUT_FILENO, ChannelKind::kStdio, false, s.telnet, s.charset);
    case ChannelKind::kFd:
      if (fcntl(s.fd, F_GETFD) < 0) {
        reason = "fd:" + std::to_string(s.fd) + " is not an open descriptor";
        return nullptr;
      }
      return ChannelOpenFds(s.fd, s.fd, ChannelKind::kFd, true, s.telnet, s.charset);
    case ChannelKind::kTcp:
      return OpenTcp(s, reason);
    case ChannelKind::kListen:
      return OpenListen(s, reason);
    default:
      reason = "no line";
      return nullptr;
  }
}

// Forgets the run's port bindings, the stall setting read, the last failure and
// the wait's watch.
void ChannelResetBindings() {
  for (std::string& b : gBoundPorts) b.clear();
  gStallSeconds = 0;
  gLastFailure.clear();
  gWaitWatch = ChannelWaitWatch{};
}

// Installs what a listen: wait shows and asks.
void ChannelSetWaitWatch(const ChannelWaitWatch& watch) { gWaitWatch = watch; }

// The report of the last port that could not be opened ("" after a success).
const std::string& ChannelLastFailure() { return gLastFailure; }

// What an inherited descriptor is.
DescriptorKind ChannelDescriptorKind(int fd) {
  struct stat st {};
  if (fd < 0 || fcntl(fd, F_GETFD) < 0 || fstat(fd, &st) != 0) return DescriptorKind::kNotOpen;
  if (S_ISSOCK(st.st_mode)) return DescriptorKind::kSocket;
  if (isatty(fd)) return DescriptorKind::kTerminal;
  if (S_ISFIFO(st.st_mode)) return DescriptorKind::kPipe;
  if (S_ISREG(st.st_mode)) return DescriptorKind::kFile;
  if (S_ISDIR(st.st_mode)) return DescriptorKind::kDirectory;
  return DescriptorKind::kOther;
}

// The kind in words, for messages.
const char* ChannelDescriptorKindName(DescriptorKind kind) {
  switch (kind) {
    case DescriptorKind::kNotOpen: return "not open";
    case DescriptorKind::kSocket: return "a socket";
    case DescriptorKind::kTerminal: return "a terminal";
    case DescriptorKind::kPipe: return "a pipe";
    case DescriptorKind::kFile: return "a file";
    case DescriptorKind::kDirectory: return "a directory";
    default: return "a device that is no line";
  }
}

// The stall limit in seconds, read from TAMLEX_STALL_SECONDS the first time.
int ChannelStallSeconds() {
  if (gStallSeconds == 0) {
    long value = 0;
    gStallSeconds = ParseNumber(EnvGet("TAMLEX_STALL_SECONDS"), 1, kMaxStallSeconds, value)
                        ? static_cast<int>(value)
                        : kLineStallSeconds;
  }
  return gStallSeconds;
}

// Binds a port to a channel value for the run.
bool ChannelBindPort(int port, const std::string& value) {
  if (port < 1 || port > 9) return false;
  gBoundPorts[port - 1] = value;
  return true;
}

// The run's binding of a port, else its TAMLEX_COMn value.
std::string ChannelPortValue(int port) {
  if (port < 1 || port > 9) return "";
  if (!gBoundPorts[port - 1].empty()) return gBoundPorts[port - 1];
  return EnvGet("TAMLEX_COM" + std::to_string(port));
}

// The character set named by the port's value.
LineCharset ChannelPortCharset(int port) {
  ChannelValue parsed;
  std::string reason;
  if (!ChannelParseValue(ChannelPortValue(port), parsed, reason)) return LineCharset::kUnnamed;
  return parsed.charset;
}

// Opens the line bound to COM port n; a failure leaves its report, naming what
// to set, in ChannelLastFailure.
Channel* ChannelOpenForPort(int port, std::string& reason) {
  gLastFailure.clear();
  if (port < 1 || port > 9) {
    reason = "COM" + std::to_string(port) + " is not a port (1 to 9)";
    gLastFailure = "Tamlex: " + reason;
    return nullptr;
  }
  const std::string name = "TAMLEX_COM" + std::to_string(port);
  const std::string value = ChannelPortValue(port);
  if (value.empty()) {
    reason = name + " is not set";
    gLastFailure = "Tamlex: COM" + std::to_string(port) + " has no line: set " + name +
                   " to a device path, stdio, fd:N, tcp:HOST:PORT or listen:HOST:PORT";
    return nullptr;
  }
  Channel* c = ChannelOpenValue(value, reason);
  if (c == nullptr) {
    const bool bound = !gBoundPorts[port - 1].empty();
    gLastFailure = "Tamlex: COM" + std::to_string(port) + " (" + (bound ? "" : name + "=") + value + "): " + reason;
  }
  return c;
}

// Sets a serial line's speed; other kinds have none.
void ChannelSetSpeed(Channel* c, long bitsPerSecond) {
  if (c == nullptr || c->kind != ChannelKind::kTty) return;
  const speed_t code = SpeedConstant(bitsPerSecond);
  termios t{};
  if (code == 0 || tcgetattr(c->readFd, &t) != 0) return;
  cfsetispeed(&t, code);
  cfsetospeed(&t, code);
  tcsetattr(c->readFd, TCSANOW, &t);
}

}  // namespace tamlex::platform::line
