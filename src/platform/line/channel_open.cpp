// Opening a channel: the TAMLEX_COMn binding of a COM port, the value
// syntax, the channel over open descriptors that every descriptor kind ends
// in (the kinds' own opening steps are in their files: channel_tty.cpp,
// channel_stdio.cpp, channel_fd.cpp, channel_tcp.cpp, channel_listen.cpp), and
// what an inherited descriptor is.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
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

// The backend of a descriptor kind.
const ChannelBackend* BackendFor(ChannelKind kind) {
  switch (kind) {
    case ChannelKind::kTty: return &kTtyBackend;
    case ChannelKind::kStdio: return &kStdioBackend;
    case ChannelKind::kTcp: return &kTcpBackend;
    case ChannelKind::kListen: return &kListenBackend;
    default: return &kFdBackend;
  }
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
  c->backend = BackendFor(kind);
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
  if ((kind == ChannelKind::kTty || kind == ChannelKind::kFd) && c->isTerminal) ChannelTakeSerialLine(c);
  if (kind == ChannelKind::kStdio && c->isTerminal && tcgetattr(readFd, &c->savedTermios) == 0) {
    termios raw = c->savedTermios;
    ChannelMakeRaw(raw);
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



// Opens a channel from its value.
Channel* ChannelOpenValue(const std::string& value, std::string& reason) {
  ChannelValue s;
  if (!ChannelParseValue(value, s, reason)) return nullptr;
  switch (s.kind) {
    case ChannelKind::kTty:
      return ChannelOpenTty(s, reason);
    case ChannelKind::kStdio:
      return ChannelOpenStdio(s);
    case ChannelKind::kFd:
      return ChannelOpenFd(s, reason);
    case ChannelKind::kTcp:
      return ChannelOpenTcp(s, reason);
    case ChannelKind::kListen:
      return ChannelOpenListen(s, reason);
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
const ChannelWaitWatch& ChannelGetWaitWatch() { return gWaitWatch; }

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

}  // namespace tamlex::platform::line
