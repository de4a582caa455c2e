// The byte channels on real descriptors: a pty standing in for a serial line,
// the BBS's stdio (pipes, a terminal put into raw mode, and the real fds 0 and 1
// in a child), an inherited socket, an outgoing TCP connection and the telnet
// listener with a scripted client on loopback, UTF-8 both ways, the TAMLEX_COMn
// binding, and peers that go away (lost carrier, never SIGPIPE). Waits are on
// descriptor events with a deadline only to fail instead of hanging.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/line/channel_testing.h"
#include "support/test_support.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::line;

namespace {

constexpr int kDeadlineMs = 5000;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Writes all of text to a raw descriptor.
void Put(int fd, const std::string& text) {
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Reads from a raw descriptor until count bytes came or the deadline passed.
std::string Get(int fd, size_t count) {
  std::string got;
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kDeadlineMs) != 1) break;
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf < count - got.size() ? sizeof buf : count - got.size());
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Reads from the channel until count bytes came or its descriptor stays quiet.
std::string Read(Channel* c, size_t count) {
  std::string got;
  while (got.size() < count) {
    uint8_t buf[512];
    const size_t n = ChannelRead(c, buf, sizeof buf);
    if (n > 0) {
      got.append(reinterpret_cast<char*>(buf), n);
      continue;
    }
    pollfd p{ChannelPollFd(c), POLLIN, 0};
    if (poll(&p, 1, kDeadlineMs) != 1) break;
  }
  return got;
}

void Write(Channel* c, const std::string& text) {
  size_t done = 0;
  for (int tries = 0; done < text.size() && tries < 1000; ++tries) {
    done += ChannelWrite(c, reinterpret_cast<const uint8_t*>(text.data()) + done, text.size() - done);
  }
  ASSERT_EQ(done, text.size());
}

const std::string kGreeting = B({255, 251, 1, 255, 251, 3, 255, 253, 3});

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
  }
};

// After a tty line is closed, a descriptor watching the same device sees the
// local modes it had before the door took the line, and no hang-up on close.
void ExpectLineModesBack(int watcher, const termios& before) {
  termios after{};
  ASSERT_EQ(tcgetattr(watcher, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "the line's own modes come back";
  EXPECT_EQ(after.c_cflag & HUPCL, 0u) << "closing must not hang the caller up";
}

TEST_F(ChannelTest, ChannelValuesParse) {
  constexpr LineCharset kNone = LineCharset::kUnnamed, kUtf8 = LineCharset::kUtf8, kCp437 = LineCharset::kCp437;
  struct {
    const char* spec;
    ChannelKind kind;
    bool telnet;
    LineCharset charset;
  } good[] = {
      {"/dev/ttyS0", ChannelKind::kTty, false, kNone},
      {"/dev/ttyUSB0,utf8", ChannelKind::kTty, false, kUtf8},
      {"stdio", ChannelKind::kStdio, false, kNone},
      {"stdio,telnet,utf8", ChannelKind::kStdio, true, kUtf8},
      {"stdio,cp437", ChannelKind::kStdio, false, kCp437},
      {"fd:5", ChannelKind::kFd, false, kNone},
      {"fd:5,cp437,telnet,cp437", ChannelKind::kFd, true, kCp437},
      {"tcp:bbs.example:2323,telnet", ChannelKind::kTcp, true, kNone},
      {"tcp:[::1]:23", ChannelKind::kTcp, false, kNone},
      {"listen:127.0.0.1:2323", ChannelKind::kListen, true, kNone},
      {"listen:0.0.0.0:23,utf8", ChannelKind::kListen, true, kUtf8},
  };
  for (const auto& g : good) {
    ChannelValue s;
    std::string reason;
    ASSERT_TRUE(ChannelParseValue(g.spec, s, reason)) << g.spec << ": " << reason;
    EXPECT_EQ(s.kind, g.kind) << g.spec;
    EXPECT_EQ(s.telnet, g.telnet) << g.spec;
    EXPECT_EQ(s.charset, g.charset) << g.spec;
    EnvOverride("TAMLEX_COM4", g.spec);
    EXPECT_EQ(ChannelPortCharset(4), g.charset) << g.spec;
  }
  EnvOverride("TAMLEX_COM4", "stdio,utf8,cp437");
  EXPECT_EQ(ChannelPortCharset(4), LineCharset::kUnnamed);
  ChannelValue s;
  std::string reason;
  ASSERT_TRUE(ChannelParseValue("tcp:[::1]:23", s, reason));
  EXPECT_EQ(s.host, "::1");
  EXPECT_EQ(s.port, "23");
  for (const char* bad : {"", "ttyS0", "fd:", "fd:-1", "fd:x", "tcp:host", "tcp::23", "tcp:h:0", "tcp:h:65536",
                          "listen:h:2x", "stdio,", "stdio,bogus", "com1", "tcp:h:23,telnet,", "stdio,utf8,cp437",
                          "stdio,UTF8"}) {
    std::string why;
    EXPECT_FALSE(ChannelParseValue(bad, s, why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

TEST_F(ChannelTest, PtyStandsInForASerialLine) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string path = ptsname(master);
  std::string reason;
  const int watcher = open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watcher, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(watcher, &before), 0);
  before.c_cflag |= HUPCL;
  ASSERT_EQ(tcsetattr(watcher, TCSANOW, &before), 0);
  Channel* c = ChannelOpenValue(path, reason);
  ASSERT_NE(c, nullptr) << reason;
  EXPECT_EQ(ChannelGetKind(c), ChannelKind::kTty);
  termios t{};
  ASSERT_EQ(tcgetattr(ChannelPollFd(c), &t), 0);
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_TRUE(ChannelCarrier(c));
  EXPECT_TRUE(ChannelClearToSend(c));

  Put(master, "key\r\x03\x1b[A");
  EXPECT_EQ(Read(c, 8), "key\r\x03\x1b[A");
  Write(c, "\x1b[2J\r\nhi\xff");
  EXPECT_EQ(Get(master, 9), "\x1b[2J\r\nhi\xff");

  ChannelSetSpeed(c, 115200);
  ASSERT_EQ(tcgetattr(ChannelPollFd(c), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
  ChannelSetSpeed(c, 2400);
  ASSERT_EQ(tcgetattr(ChannelPollFd(c), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));

  ChannelClose(c);
  ExpectLineModesBack(watcher, before);
  close(watcher);
  close(master);
}

TEST_F(ChannelTest, PtyLineLosesCarrierWhenTheOtherSideCloses) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string reason;
  Channel* c = ChannelOpenValue(ptsname(master), reason);
  ASSERT_NE(c, nullptr) << reason;
  EXPECT_TRUE(ChannelCarrier(c));
  close(master);
  EXPECT_FALSE(ChannelCarrier(c));
  uint8_t b;
  EXPECT_EQ(ChannelRead(c, &b, 1), 0u);
  ChannelClose(c);
}

TEST_F(ChannelTest, InheritedTerminalIsServedAsASerialLine) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int watcher = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(watcher, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(watcher, &before), 0);
  before.c_cflag |= HUPCL;
  ASSERT_EQ(tcsetattr(watcher, TCSANOW, &before), 0);
  const int inherited = dup(watcher);  // the channel closes its descriptor
  std::string reason;
  Channel* c = ChannelOpenValue("fd:" + std::to_string(inherited), reason);
  ASSERT_NE(c, nullptr) << reason;
  EXPECT_EQ(ChannelGetKind(c), ChannelKind::kFd);
  termios t{};
  ASSERT_EQ(tcgetattr(watcher, &t), 0);
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  Put(master, "k\r");
  EXPECT_EQ(Read(c, 2), "k\r");
  pollfd p{master, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "the key must not be echoed by the line discipline";
  Write(c, "\r\nok");
  EXPECT_EQ(Get(master, 4), "\r\nok") << "no output processing";
  EXPECT_TRUE(ChannelCarrier(c));
  ChannelClose(c);
  ExpectLineModesBack(watcher, before);
  close(watcher);
  close(master);
}

TEST_F(ChannelTest, InheritedDescriptorsAreToldApart) {
  int sv[2], pp[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(pipe(pp), 0);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  const int file = open("/proc/self/exe", O_RDONLY);
  const int dir = open("/", O_RDONLY | O_DIRECTORY);
  const int null = open("/dev/null", O_RDWR);
  const struct {
    int fd;
    DescriptorKind kind;
    const char* name;
  } kCases[] = {
      {sv[0], DescriptorKind::kSocket, "a socket"},     {terminal, DescriptorKind::kTerminal, "a terminal"},
      {pp[0], DescriptorKind::kPipe, "a pipe"},         {file, DescriptorKind::kFile, "a file"},
      {dir, DescriptorKind::kDirectory, "a directory"}, {null, DescriptorKind::kOther, "a device that is no line"},
      {987, DescriptorKind::kNotOpen, "not open"},      {-1, DescriptorKind::kNotOpen, "not open"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ChannelDescriptorKind(c.fd), c.kind) << c.name;
    EXPECT_STREQ(ChannelDescriptorKindName(ChannelDescriptorKind(c.fd)), c.name);
  }
  for (int fd : {sv[0], sv[1], pp[0], pp[1], master, terminal, file, dir, null}) close(fd);
}

int gGiveUpAsks = 0;
std::string gShown;

// The sleeps of a wait for a caller, with only the poll() under the idle wait
// in the test's hands. At the first sleep the test makes something happen (a
// caller connects, or the BBS hangs the door up) and the real poll() then sees
// it; a sleep after that gets a short guard, so a wait that woke by itself
// shows as a sleep that returned empty.
struct ListenSleeps {
  sockaddr_in listener{};
  bool connect = true;  // else SIGHUP
  int client = -1;
  std::vector<int> timeouts;
  std::vector<int> results;
};
ListenSleeps gListenSleeps;

int ListenPoll(pollfd* fds, nfds_t count, int timeoutMs) {
  ListenSleeps& s = gListenSleeps;
  const bool first = s.timeouts.empty();
  s.timeouts.push_back(timeoutMs);
  if (first && s.connect) {
    s.client = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(s.client, reinterpret_cast<sockaddr*>(&s.listener), sizeof s.listener) != 0) ADD_FAILURE();
  } else if (first) {
    raise(SIGHUP);
  }
  const int r = poll(fds, count, first ? kDeadlineMs : 50);
  s.results.push_back(r);
  return r;
}

// Nobody connects until the wait has gone to sleep: it sleeps once, with no
// time-out at all, and what ends it ends the sleep.
TEST_F(ChannelTest, ListenWaitSleepsUntilACallerOrAHangUp) {
  struct {
    const char* name;
    bool connect;
  } cases[] = {{"a caller connects", true}, {"the BBS hangs the door up", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    ProgramInstallSignalHandlers();
    gGiveUpAsks = 0;
    ChannelSetWaitWatch({[](const std::string&) {}, [] {
                           ++gGiveUpAsks;
                           return false;
                         }});
    std::string reason;
    const int lfd = ChannelListen("127.0.0.1", "0", reason);
    ASSERT_GE(lfd, 0) << reason;
    gListenSleeps = ListenSleeps{};
    gListenSleeps.connect = c.connect;
    socklen_t len = sizeof gListenSleeps.listener;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&gListenSleeps.listener), &len);
    IdleReset();  // the real wait from here on; only its poll() is the test's
    IdleSetPoller(ListenPoll);
    Channel* line = ChannelAcceptCaller(lfd, LineCharset::kUnnamed, reason);
    IdleSetPoller(nullptr);
    EXPECT_EQ(gListenSleeps.timeouts, std::vector<int>{kIdleForever}) << "one sleep, with no time-out";
    EXPECT_EQ(gListenSleeps.results, std::vector<int>{1}) << "ended by what the test did";
    EXPECT_GT(gGiveUpAsks, 0) << "the watch is asked before the sleep";
    if (c.connect) {
      ASSERT_NE(line, nullptr) << reason;
      EXPECT_EQ(Get(gListenSleeps.client, kGreeting.size()), kGreeting) << "the caller is on the line";
      ChannelClose(line);
    } else {
      EXPECT_EQ(line, nullptr);
      EXPECT_EQ(reason, "hung up while waiting for a caller");
    }
    if (gListenSleeps.client >= 0) close(gListenSleeps.client);
  }
  ResetAll();
}

// A poll() under the wait that finds nothing at once: each wake of the wait
// between the watch's asks returns at once.
int NothingYet(pollfd*, nfds_t, int) { return 0; }

TEST_F(ChannelTest, ListenWaitIsShownByTheWatchAndCanBeGivenUp) {
  gGiveUpAsks = 0;
  gShown.clear();
  ChannelSetWaitWatch({[](const std::string& line) { gShown += line; }, [] { return ++gGiveUpAsks == 3; }});
  IdleSetPoller(NothingYet);
  std::string reason;
  const int probe = ChannelListen("127.0.0.1", "0", reason);
  ASSERT_GE(probe, 0) << reason;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string port = std::to_string(ntohs(a.sin_port));
  close(probe);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ChannelOpenValue("listen:127.0.0.1:" + port, reason), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "shown through the watch only";
  EXPECT_EQ(gShown, "Tamlex: waiting for a telnet caller on 127.0.0.1:" + port);
  EXPECT_EQ(gGiveUpAsks, 3);
  EXPECT_EQ(reason, "the wait for a caller was given up");
}

TEST_F(ChannelTest, MissingDeviceFailsWithItsName) {
  std::string reason;
  EXPECT_EQ(ChannelOpenValue("/dev/tamlex-no-such-line", reason), nullptr);
  EXPECT_NE(reason.find("/dev/tamlex-no-such-line"), std::string::npos);
  EXPECT_EQ(ChannelOpenValue("/dev/null", reason), nullptr);
  EXPECT_NE(reason.find("not a terminal"), std::string::npos);
}

TEST_F(ChannelTest, StdioOverPipesCarriesBytesAndNoticesEachSideClosing) {
  for (bool readerCloses : {false, true}) {
    SCOPED_TRACE(readerCloses ? "caller stops reading" : "caller stops sending");
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    Channel* c = ChannelOpenFds(in[0], out[1], ChannelKind::kStdio, true, false, LineCharset::kUnnamed);
    Put(in[1], "abc");
    EXPECT_EQ(Read(c, 3), "abc");
    Write(c, "xyz");
    EXPECT_EQ(Get(out[0], 3), "xyz");
    EXPECT_TRUE(ChannelCarrier(c));
    if (readerCloses) {
      close(out[0]);
      signal(SIGPIPE, SIG_DFL);  // a write that raised it would end the test program
      const uint8_t ch = 'q';
      ChannelWrite(c, &ch, 1);
      signal(SIGPIPE, SIG_IGN);
      close(in[1]);
    } else {
      Put(in[1], "last");
      close(in[1]);
      EXPECT_FALSE(ChannelCarrier(c)) << "the hang-up counts at once, with bytes still unread";
      uint8_t b;
      EXPECT_EQ(ChannelRead(c, &b, 1), 0u) << "what the caller left unread is thrown away";
      close(out[0]);
    }
    EXPECT_FALSE(ChannelCarrier(c));
    ChannelClose(c);
  }
}

TEST_F(ChannelTest, StdioTerminalIsRawUntilClosedOrTheProgramEnds) {
  for (bool halt : {false, true}) {
    SCOPED_TRACE(halt ? "program ends with the line open" : "line closed");
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_NE(before.c_lflag & ECHO, 0u);
    Channel* c = ChannelOpenFds(slave, slave, ChannelKind::kStdio, false, false, LineCharset::kUnnamed);
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u);
    Put(master, "q");
    EXPECT_EQ(Read(c, 1), "q");
    pollfd p{master, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the key must not be echoed by the terminal";
    termios after{};
    if (halt) {
      EXPECT_EQ(RunUntilHalt([] { ProgramHalt(0); }), 0);
      ASSERT_EQ(tcgetattr(slave, &after), 0);
      EXPECT_EQ(after.c_lflag, before.c_lflag);
    }
    ChannelClose(c);
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    close(slave);
    close(master);
  }
}

// In a child with the pipes on fds 0 and 1: opens "stdio", answers "ping" with
// "pong" and reports through its exit status.
[[noreturn]] void StdioChild(int in, int out) {
  alarm(10);
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  std::string reason;
  Channel* c = ChannelOpenValue("stdio", reason);
  if (c == nullptr || ChannelGetKind(c) != ChannelKind::kStdio || !ProgramStdoutReserved()) _exit(2);
  std::string got;
  while (got.size() < 4) {
    uint8_t buf[8];
    const size_t n = ChannelRead(c, buf, sizeof buf);
    got.append(reinterpret_cast<char*>(buf), n);
    if (n == 0) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      poll(&p, 1, 1000);
    }
  }
  const uint8_t pong[] = {'p', 'o', 'n', 'g'};
  const bool ok = got == "ping" && ChannelWrite(c, pong, 4) == 4;
  ChannelClose(c);
  _exit(ok ? 0 : 3);
}

TEST_F(ChannelTest, StdioSpecUsesTheRealStandardDescriptors) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) StdioChild(in[0], out[1]);
  close(in[0]);
  close(out[1]);
  Put(in[1], "ping");
  EXPECT_EQ(Get(out[0], 4), "pong");
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(in[1]);
  close(out[0]);
}

TEST_F(ChannelTest, InheritedSocketIsTheLineAndItsCloseIsLostCarrier) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string reason;
  Channel* c = ChannelOpenValue("fd:" + std::to_string(sv[0]), reason);
  ASSERT_NE(c, nullptr) << reason;
  EXPECT_EQ(ChannelGetKind(c), ChannelKind::kFd);
  Put(sv[1], "hello");
  EXPECT_EQ(Read(c, 5), "hello");
  Write(c, "world");
  EXPECT_EQ(Get(sv[1], 5), "world");
  EXPECT_TRUE(ChannelCarrier(c));
  Put(sv[1], "left unread");
  close(sv[1]);
  EXPECT_FALSE(ChannelCarrier(c)) << "the hang-up counts at once, with bytes still unread";
  uint8_t b;
  EXPECT_EQ(ChannelRead(c, &b, 1), 0u) << "what the caller left unread is thrown away";
  signal(SIGPIPE, SIG_DFL);  // sockets must not depend on SIGPIPE being ignored
  const uint8_t ch = 'x';
  EXPECT_EQ(ChannelWrite(c, &ch, 1), 1u) << "bytes to a dead line are dropped";
  signal(SIGPIPE, SIG_IGN);
  ChannelClose(c);
  EXPECT_EQ(fcntl(sv[0], F_GETFD), -1) << "the channel owns the inherited descriptor";
  EXPECT_EQ(ChannelOpenValue("fd:" + std::to_string(sv[0]), reason), nullptr);
  EXPECT_NE(reason.find("not an open descriptor"), std::string::npos);
}

TEST_F(ChannelTest, WriteAfterPeerResetIsLostCarrierNotACrash) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Channel* c = ChannelOpenFds(sv[0], sv[0], ChannelKind::kFd, true, false, LineCharset::kUnnamed);
  close(sv[1]);
  signal(SIGPIPE, SIG_DFL);
  const std::string text(100, 'z');
  Write(c, text);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(ChannelCarrier(c));
  EXPECT_FALSE(ChannelClearToSend(c));
  EXPECT_FALSE(ChannelDrain(c, 1000));
  ChannelClose(c);
}

// A loopback listener of the test's own on a port the system picks.
int Listener(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) return -1;
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

TEST_F(ChannelTest, TcpConnectReachesTheListener) {
  for (bool telnet : {false, true}) {
    SCOPED_TRACE(telnet ? "telnet" : "raw");
    int port = 0;
    const int lfd = Listener(port);
    ASSERT_GE(lfd, 0);
    std::string reason;
    Channel* c = ChannelOpenValue("tcp:127.0.0.1:" + std::to_string(port) + (telnet ? ",telnet" : ""), reason);
    ASSERT_NE(c, nullptr) << reason;
    const int peer = accept(lfd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    if (telnet) {
      EXPECT_EQ(Get(peer, kGreeting.size()), kGreeting);
    }
    Write(c, B({'o', 'k', 255}));
    EXPECT_EQ(Get(peer, telnet ? 4 : 3), telnet ? B({'o', 'k', 255, 255}) : B({'o', 'k', 255}));
    Put(peer, B({'y', 255, 255}));
    EXPECT_EQ(Read(c, telnet ? 2 : 3), telnet ? B({'y', 255}) : B({'y', 255, 255}));
    EXPECT_TRUE(ChannelDrain(c, 1000));
    close(peer);
    EXPECT_FALSE(ChannelCarrier(c));
    ChannelClose(c);
    close(lfd);
  }
}

TEST_F(ChannelTest, TcpConnectRefusedFails) {
  int port = 0;
  const int lfd = Listener(port);
  ASSERT_GE(lfd, 0);
  close(lfd);
  std::string reason;
  EXPECT_EQ(ChannelOpenValue("tcp:127.0.0.1:" + std::to_string(port), reason), nullptr);
  EXPECT_NE(reason.find("refused"), std::string::npos) << reason;
}

TEST_F(ChannelTest, TelnetListenerNegotiatesAndDeliversOnlyData) {
  std::string reason;
  const int lfd = ChannelListen("127.0.0.1", "0", reason);
  ASSERT_GE(lfd, 0) << reason;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), len), 0);
  Channel* c = ChannelAcceptCaller(lfd, LineCharset::kUnnamed, reason);
  ASSERT_NE(c, nullptr) << reason;
  EXPECT_EQ(ChannelGetKind(c), ChannelKind::kListen);
  EXPECT_EQ(Get(client, kGreeting.size()), kGreeting);

  // A client's usual opening: acknowledgements, its own offers, a window size.
  Put(client, B({255, 253, 1, 255, 253, 3, 255, 251, 3, 255, 251, 31, 255, 251, 24, 255, 253, 34}));
  Put(client, B({255, 250, 31, 0, 80, 0, 24, 255, 240}));
  Put(client, B({'a', 255, 255, 'b', '\r', 0, 'c', '\r', '\n', 'd'}));
  EXPECT_EQ(Read(c, 7), B({'a', 255, 'b', '\r', 'c', '\r', 'd'}));
  EXPECT_EQ(Get(client, 9), B({255, 254, 31, 255, 254, 24, 255, 252, 34}));

  Write(c, B({'\x1b', '[', 'm', 255}));
  EXPECT_EQ(Get(client, 5), B({'\x1b', '[', 'm', 255, 255}));
  close(client);
  EXPECT_FALSE(ChannelCarrier(c));
  ChannelClose(c);
}

TEST_F(ChannelTest, KeyBehindALongRunOfTelnetCommandsIsReadAtOnce) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Channel* c = ChannelOpenFds(sv[0], sv[0], ChannelKind::kFd, true, true, LineCharset::kUnnamed);
  std::string burst;
  for (int i = 0; i < 400; ++i) burst += B({255, 241});  // IAC NOP
  Put(sv[1], burst + "k");
  uint8_t buf[8];
  ASSERT_EQ(ChannelRead(c, buf, sizeof buf), 1u);
  EXPECT_EQ(buf[0], 'k');
  ChannelClose(c);
  close(sv[1]);
}

TEST_F(ChannelTest, Utf8CallerGetsCharactersAndSendsThemBack) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string reason;
  Channel* c = ChannelOpenValue("fd:" + std::to_string(sv[0]) + ",utf8", reason);
  ASSERT_NE(c, nullptr) << reason;
  // A frame corner, a line, a shade block, the fill character and a no-break
  // space; escape sequences and control bytes pass unchanged.
  Write(c, B({0xC9, 0xCD, 0xB0, '\x1b', '[', '1', 'm', '\r', '\n', 0xFF, 0x82}));
  EXPECT_EQ(Get(sv[1], 19), "\u2554\u2550\u2591\x1b[1m\r\n\u00a0\u00e9");
  // é split over two writes, a character with no CP437 form, bad bytes.
  Put(sv[1], "\xc3");
  uint8_t b = 0;
  EXPECT_EQ(ChannelRead(c, &b, 1), 0u) << "half a character is held back";
  Put(sv[1], "\xa9" "A\u20ac\u2591" "\xff" "\xc3" "Z" "\xe0\x80\x80");
  EXPECT_EQ(Read(c, 8), B({0x82, 'A', '?', 0xB0, '?', '?', 'Z', '?'}));
  ChannelClose(c);
  close(sv[1]);
}

// A CP437 line sends the program's bytes as they are. The caller's keys: a
// UTF-8 character that came whole is its code page 437 byte; every other byte
// is code page 437 as it is, a cut-off start of one included once nothing
// follows it.
TEST_F(ChannelTest, Cp437LineTakesWholeUtf8KeysAndKeepsItsOwnBytes) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Channel* c = ChannelOpenFds(sv[0], sv[0], ChannelKind::kFd, true, false, LineCharset::kUnnamed);
  EXPECT_FALSE(ChannelSpeaksUtf8(c));
  Write(c, B({0xC9, 0xCD, 0xB0}));
  EXPECT_EQ(Get(sv[1], 3), B({0xC9, 0xCD, 0xB0}));
  struct {
    const char* name;
    std::string sent;
    std::string read;
  } const kKeys[] = {
      {"Zürich typed in UTF-8", "Z\xc3\xbcrich", "Z\x81rich"},
      {"a character with no CP437 form", "\xe2\x82\xac", "?"},
      {"an arrow's glyph is no Escape", "\xe2\x86\x90", "?"},
      {"CP437 letters", B({0x81, 0x82, 0xA4}), B({0x81, 0x82, 0xA4})},
      {"a box corner then a letter", B({0xC9, 'a'}), B({0xC9, 'a'})},
      {"a CP437 key alone", B({0xE1}), B({0xE1})},
      {"overlong form", B({0xC0, 0xAF}), B({0xC0, 0xAF})},
      {"surrogate", B({0xED, 0xA0, 0x80}), B({0xED, 0xA0, 0x80})},
      {"bytes that start nothing", B({0xF8, 0xFF, 0xFE}), B({0xF8, 0xFF, 0xFE})},
  };
  for (const auto& k : kKeys) {
    SCOPED_TRACE(k.name);
    Put(sv[1], k.sent);
    EXPECT_EQ(Read(c, k.read.size()), k.read);
    uint8_t more = 0;
    EXPECT_EQ(ChannelRead(c, &more, 1), 0u);
  }
  ChannelClose(c);
  close(sv[1]);
}

// A line that names no character set follows the run's choice, also once it is
// open; a line that names one keeps it.
TEST_F(ChannelTest, RunCharsetSwitchesOnlyLinesThatNameNone) {
  int a[2], b[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
  std::string reason;
  Channel* unnamed = ChannelOpenValue("fd:" + std::to_string(a[0]), reason);
  Channel* cp437 = ChannelOpenValue("fd:" + std::to_string(b[0]) + ",cp437", reason);
  ASSERT_NE(unnamed, nullptr);
  ASSERT_NE(cp437, nullptr);
  EXPECT_EQ(ChannelRunCharset(), LineCharset::kUnnamed);
  ChannelSetRunCharset(LineCharset::kUtf8);
  EXPECT_TRUE(ChannelSpeaksUtf8(unnamed));
  EXPECT_FALSE(ChannelSpeaksUtf8(cp437));
  Write(unnamed, B({0xC9, 'x'}));
  Write(cp437, B({0xC9, 'x'}));
  EXPECT_EQ(Get(a[1], 4), "\u2554x");
  EXPECT_EQ(Get(b[1], 2), B({0xC9, 'x'}));
  // Stray bytes: '?' on the UTF-8 line, themselves on the CP437 one.
  Put(a[1], B({0xC9, 'x'}));
  Put(b[1], B({0xC9, 'x'}));
  EXPECT_EQ(Read(unnamed, 2), "?x");
  EXPECT_EQ(Read(cp437, 2), B({0xC9, 'x'}));
  ChannelClose(unnamed);
  ChannelClose(cp437);
  close(a[1]);
  close(b[1]);
}

TEST_F(ChannelTest, PortBindingNamesTheVariableToSet) {
  struct {
    int port;
    const char* value;
    bool runBinding;  // bound for the run, not by TAMLEX_COMn
    const char* report;
  } cases[] = {
      {3, "", false,
       "Tamlex: COM3 has no line: set TAMLEX_COM3 to a device path, stdio, fd:N, tcp:HOST:PORT or "
       "listen:HOST:PORT"},
      {2, "bogus", false,
       "Tamlex: COM2 (TAMLEX_COM2=bogus): \"bogus\" is not a line (a device path, stdio, fd:N, "
       "tcp:HOST:PORT or listen:HOST:PORT)"},
      {9, "/dev/tamlex-no-such-line", false,
       "Tamlex: COM9 (TAMLEX_COM9=/dev/tamlex-no-such-line): /dev/tamlex-no-such-line: No such file or directory"},
      {5, "fd:987", true, "Tamlex: COM5 (fd:987): fd:987 is not an open descriptor"},
  };
  for (const auto& k : cases) {
    if (k.runBinding) {
      ChannelBindPort(k.port, k.value);
    } else {
      EnvOverride("TAMLEX_COM" + std::to_string(k.port), k.value);
    }
    std::string reason;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ChannelOpenForPort(k.port, reason), nullptr);
    // The report waits for whoever ends the run: nothing behind the screen's back.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ChannelLastFailure(), k.report);
    EXPECT_FALSE(reason.empty());
  }
  std::string reason;
  EXPECT_EQ(ChannelOpenForPort(0, reason), nullptr);
  EXPECT_EQ(ChannelOpenForPort(10, reason), nullptr);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ChannelBindPort(1, "fd:" + std::to_string(sv[0]));
  Channel* c = ChannelOpenForPort(1, reason);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ChannelLastFailure(), "") << "a success clears the last report";
  ChannelClose(c);
  close(sv[1]);
}

TEST_F(ChannelTest, PortBindingOpensTheNamedLine) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EnvOverride("TAMLEX_COM4", "fd:" + std::to_string(sv[0]) + ",telnet");
  std::string reason;
  Channel* c = ChannelOpenForPort(4, reason);
  ASSERT_NE(c, nullptr) << reason;
  EXPECT_EQ(Get(sv[1], kGreeting.size()), kGreeting);
  ChannelClose(c);
  close(sv[1]);
}

// A binding made for the run wins over the environment, and removing it or a
// reset gives the port back to TAMLEX_COMn.
TEST_F(ChannelTest, RunBindingComesBeforeTheEnvironment) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EnvOverride("TAMLEX_COM2", "bogus");
  const std::string bound = "fd:" + std::to_string(sv[0]);
  ASSERT_TRUE(ChannelBindPort(2, bound));
  EXPECT_EQ(ChannelPortValue(2), bound);
  std::string reason;
  Channel* c = ChannelOpenForPort(2, reason);
  ASSERT_NE(c, nullptr) << reason;
  ChannelClose(c);
  ASSERT_TRUE(ChannelBindPort(2, ""));
  EXPECT_EQ(ChannelPortValue(2), "bogus");
  ChannelBindPort(2, bound);
  ChannelReset();
  EXPECT_EQ(ChannelPortValue(2), "bogus");
  EXPECT_FALSE(ChannelBindPort(0, bound));
  EXPECT_FALSE(ChannelBindPort(10, bound));
  close(sv[0]);
  close(sv[1]);
}

// Writes to the channel until the line takes no more.
void FillLine(Channel* c) {
  const std::string block(4096, 'f');
  bool refused = false;
  for (int i = 0; i < 100000 && !refused; ++i) {
    refused = ChannelWrite(c, reinterpret_cast<const uint8_t*>(block.data()), block.size()) == 0;
  }
  ASSERT_TRUE(refused) << "the caller never reads, so the line must fill";
}

// Reads what a raw descriptor has now, without waiting.
size_t TakeNow(int fd) {
  size_t total = 0;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) total += static_cast<size_t>(n);
  return total;
}

// With the clock as the test's input: a line that takes no byte while output
// waits keeps its carrier up to the stall limit and loses it there; a line that
// takes bytes again starts the count again; a line with nothing to send never
// stalls. The limit is kLineStallSeconds or the TAMLEX_STALL_SECONDS setting.
TEST_F(ChannelTest, LineThatTakesNothingForTheStallLimitLosesItsCarrier) {
  for (const char* setting : {"", "2"}) {
    SCOPED_TRACE(setting);
    ChannelReset();
    EnvOverride("TAMLEX_STALL_SECONDS", setting);
    const uint64_t limitMs = (*setting ? 2 : kLineStallSeconds) * 1000ull;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Channel* c = ChannelOpenFds(sv[0], sv[0], ChannelKind::kFd, true, false, LineCharset::kUnnamed);
    DelayMs(static_cast<unsigned>(limitMs * 2));
    EXPECT_TRUE(ChannelCarrier(c)) << "nothing waits to be sent: no limit";
    FillLine(c);
    DelayMs(static_cast<unsigned>(limitMs - 1));
    EXPECT_TRUE(ChannelCarrier(c));
    // The caller reads a little: the line takes bytes again.
    EXPECT_GT(TakeNow(sv[1]), 0u);
    FillLine(c);
    DelayMs(static_cast<unsigned>(limitMs - 1));
    EXPECT_TRUE(ChannelCarrier(c)) << "the count starts again when the line takes a byte";
    DelayMs(1);
    EXPECT_FALSE(ChannelCarrier(c));
    EXPECT_FALSE(ChannelDrain(c, 1000));
    const uint8_t ch = 'x';
    EXPECT_EQ(ChannelWrite(c, &ch, 1), 1u) << "bytes to a lost line are dropped";
    ChannelClose(c);
    close(sv[1]);
  }
}

TEST_F(ChannelTest, StallSettingIsReadOnceAndOnlyWhenItIsAWholeNumberOfSeconds) {
  const struct {
    const char* value;
    int seconds;
  } cases[] = {
      {"", kLineStallSeconds}, {"5", 5},     {"1", 1},   {"86400", 86400}, {"0", kLineStallSeconds},
      {"86401", kLineStallSeconds}, {"-3", kLineStallSeconds}, {"2 ", kLineStallSeconds},
      {"abc", kLineStallSeconds},   {"999999999999", kLineStallSeconds},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value);
    ChannelReset();
    EnvOverride("TAMLEX_STALL_SECONDS", k.value);
    EXPECT_EQ(ChannelStallSeconds(), k.seconds);
    EnvOverride("TAMLEX_STALL_SECONDS", "7");
    EXPECT_EQ(ChannelStallSeconds(), k.seconds) << "read once";
  }
  ChannelReset();
}

// A telnet client that keeps negotiating and never reads the answers cannot make
// them pile up: once a bounded backlog of answers waits, the door reads no more
// of the line, and the client's own sends stop being taken.
TEST_F(ChannelTest, ClientThatNeverReadsItsAnswersIsHeldBack) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Channel* c = ChannelOpenFds(sv[0], sv[0], ChannelKind::kFd, true, true, LineCharset::kUnnamed);
  std::string toggles;
  for (int i = 0; i < 1000; ++i) toggles += B({255, 253, 1, 255, 254, 1});  // DO ECHO, DONT ECHO
  size_t largest = 0;
  bool heldBack = false;
  for (int round = 0; round < 5000 && !heldBack; ++round) {
    const ssize_t n = send(sv[1], toggles.data(), toggles.size(), MSG_DONTWAIT);
    heldBack = n < 0 && errno == EAGAIN;
    uint8_t buf[64];
    EXPECT_EQ(ChannelRead(c, buf, sizeof buf), 0u);
    largest = std::max(largest, c->outbound.size());
  }
  EXPECT_TRUE(heldBack) << "the client's sends are still taken";
  EXPECT_LE(largest, 8192u);
  ChannelClose(c);
  close(sv[1]);
}

TEST_F(ChannelTest, DrainGivesUpOnALineThatStopsTakingData) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Channel* c = ChannelOpenFds(sv[0], sv[0], ChannelKind::kFd, true, false, LineCharset::kUnnamed);
  const std::string block(4096, 'f');
  for (int i = 0; i < 4096 && ChannelClearToSend(c); ++i) {
    ChannelWrite(c, reinterpret_cast<const uint8_t*>(block.data()), block.size());
  }
  ASSERT_FALSE(ChannelClearToSend(c)) << "the caller never reads, so the line must fill";
  const uint64_t start = ClockMs();
  EXPECT_FALSE(ChannelDrain(c, 3000));
  EXPECT_GE(ClockMs() - start, 3000u);
  EXPECT_TRUE(ChannelCarrier(c));
  ChannelClose(c);
  close(sv[1]);
}

}  // namespace

namespace {

// A line the test reads from its far end: a socket pair, or a loopback TCP
// connection. What the far end's kernel has received counts as taken, so the
// TCP far end gets a small receive buffer, as a modem bridge has; its kernel
// tells the door of small reads only once a good part of that window is free,
// so its reader takes more a step.
struct FarEnd {
  const char* name;
  bool tcp;
  size_t readPerStep;  // bytes the reader takes every 250 ms
  // How long after the last read the line may still count as taking: the
  // sampling period, and on TCP also the time the far end's kernel goes on
  // taking what fits its buffer (it packs what it holds to make room).
  uint64_t extraMs;
};

// Opens the channel on the door's end; far is the test's end.
Channel* OpenWithFarEnd(const FarEnd& f, int& far) {
  if (!f.tcp) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return nullptr;
    far = sv[1];
    return ChannelOpenFds(sv[0], sv[0], ChannelKind::kFd, true, false, LineCharset::kUnnamed);
  }
  int port = 0;
  const int lfd = Listener(port);
  const int small = 16384;
  setsockopt(lfd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string reason;
  Channel* c = ChannelOpenValue("tcp:127.0.0.1:" + std::to_string(port), reason);
  far = accept(lfd, nullptr, nullptr);
  close(lfd);
  return c;
}

// What the idle wait does for the line: it is written to only when poll()
// says it has room, which the kernel says only once much of its buffer is free.
void ServeAsTheWaitDoes(Channel* c) {
  pollfd p{ChannelPollFd(c), ChannelWaitEvents(c, false), 0};
  if (poll(&p, 1, 0) == 1) ChannelNoteEvents(c, p.revents);
}

// Reads at most max bytes the far end has now.
void TakeUpTo(int fd, size_t max) {
  std::vector<char> buf(max);
  size_t got = 0;
  ssize_t n;
  while (got < max && (n = recv(fd, buf.data() + got, max - got, MSG_DONTWAIT)) > 0) got += static_cast<size_t>(n);
}

}  // namespace

// The stall clock measures the line, not the door's own writes: a caller who
// reads slowly but without stopping for twice the limit keeps the line, though
// the kernel wakes the door to write only when much of its buffer is free; one who
// then stops is lost at the limit, counted from the last byte taken (within a
// sixteenth of the limit, how often the line is looked at).
TEST_F(ChannelTest, SlowReaderKeepsTheLineAndAStoppedOneLosesItAtTheLimit) {
  constexpr uint64_t kLimitMs = 8000;
  constexpr uint64_t kStepMs = 250;
  const FarEnd kFarEnds[] = {
      {"socket pair", false, 2048, kLimitMs / 16 + 100},
      {"tcp", true, 8192, kLimitMs},
  };
  for (const FarEnd& f : kFarEnds) {
    SCOPED_TRACE(f.name);
    ChannelReset();
    EnvOverride("TAMLEX_STALL_SECONDS", "8");
    int far = -1;
    Channel* c = OpenWithFarEnd(f, far);
    ASSERT_NE(c, nullptr);
    ASSERT_GE(far, 0);
    FillLine(c);
    const uint64_t readUntil = ClockMs() + 2 * kLimitMs;
    while (ClockMs() < readUntil) {
      DelayMs(kStepMs);
      TakeUpTo(far, f.readPerStep);
      ServeAsTheWaitDoes(c);
      ASSERT_TRUE(ChannelCarrier(c)) << "a reader who keeps reading is dropped at "
                                     << ClockMs() - (readUntil - 2 * kLimitMs) << " ms";
    }
    const uint64_t stoppedAt = ClockMs();
    while (ChannelCarrier(c) && ClockMs() < stoppedAt + 3 * kLimitMs) {
      DelayMs(50);
      ServeAsTheWaitDoes(c);
    }
    const uint64_t lostAfter = ClockMs() - stoppedAt;
    EXPECT_GE(lostAfter, kLimitMs - kStepMs) << "the count starts at the last byte taken";
    EXPECT_LE(lostAfter, kLimitMs + f.extraMs);
    ChannelClose(c);
    close(far);
  }
}
