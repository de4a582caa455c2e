#include "caller_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "userfile/userfile.h"

using namespace tamlex::userfile;

namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;

// Milliseconds of the steady clock.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Keeps a descriptor out of the programs the test starts.
void CloseOnExec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }

void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

// A caller whose terminal has rows x cols cells, with no line yet.
CallerLine::CallerLine(int rows, int cols) : grid_(new VTermGrid(rows, cols)), rows_(rows), cols_(cols) {}

// Closes whatever sockets are still open.
CallerLine::~CallerLine() {
  if (fd_ >= 0) close(fd_);
  if (doorFd_ >= 0) close(doorFd_);
  if (listenFd_ >= 0) close(listenFd_);
}

// A socket pair: the test keeps one end, the door inherits the other.
bool CallerLine::OpenPair() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
  fd_ = sv[0];
  doorFd_ = sv[1];
  CloseOnExec(fd_);
  NonBlocking(fd_);
  return true;
}

// Drops the test's copy of the door's end.
void CallerLine::ReleaseDoorEnd() {
  if (doorFd_ >= 0) close(doorFd_);
  doorFd_ = -1;
}

// Listens on a free loopback port for the door to connect.
bool CallerLine::Listen() {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 1) != 0)
    return false;
  socklen_t len = sizeof a;
  if (getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return false;
  listenPort_ = ntohs(a.sin_port);
  return true;
}

// Takes the door's connection, waiting at most timeoutMs.
bool CallerLine::Accept(int timeoutMs) {
  struct pollfd p = {listenFd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  fd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  return fd_ >= 0;
}

// Connects to the door's listener, retrying until it listens.
bool CallerLine::Connect(int port, int timeoutMs) {
  int64_t deadline = NowMs() + timeoutMs;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  while (NowMs() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      fd_ = fd;
      NonBlocking(fd_);
      return true;
    }
    close(fd);
    // The door is not listening yet: wait a little on nothing and try again.
    struct pollfd none = {-1, 0, 0};
    poll(&none, 1, 20);
  }
  return false;
}

// Sends keys, reading meanwhile so that neither side stalls.
void CallerLine::Send(const std::string& bytes) {
  size_t off = 0;
  int64_t deadline = NowMs() + 2000;
  while (fd_ >= 0 && off < bytes.size() && NowMs() < deadline) {
    ssize_t n = send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n > 0) {
      off += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      Pump(10);
    }
  }
}

// Closes the caller's end: the door's carrier drops.
void CallerLine::HangUp() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Records received bytes and shows them on the terminal, telnet commands taken out.
void CallerLine::Take(const char* buf, size_t n) {
  raw_.append(buf, n);
  std::string shown;
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(buf[i]);
    if (!telnet_) {
      shown += static_cast<char>(b);
      continue;
    }
    // 0 data, 1 after IAC, 2 after IAC and a verb that takes an option,
    // 3 inside a subnegotiation, 4 after IAC inside a subnegotiation.
    switch (telnetState_) {
      case 0:
        if (b == kIac)
          telnetState_ = 1;
        else
          shown += static_cast<char>(b);
        break;
      case 1:
        if (b == kIac) {
          shown += static_cast<char>(b);
          telnetState_ = 0;
          break;
        }
        telnetCommands_ += static_cast<char>(kIac);
        telnetCommands_ += static_cast<char>(b);
        telnetState_ = b == kSb ? 3 : (b >= 251 ? 2 : 0);
        break;
      case 2:
        telnetCommands_ += static_cast<char>(b);
        telnetState_ = 0;
        break;
      case 3:
        telnetCommands_ += static_cast<char>(b);
        if (b == kIac) telnetState_ = 4;
        break;
      default:
        telnetCommands_ += static_cast<char>(b);
        telnetState_ = b == kSe ? 0 : 3;
        break;
    }
  }
  grid_->Feed(shown);
  const std::string replies = grid_->TakeReplies();
  if (!ripAnswer_.empty() && !ripAnswered_ && raw_.find("\x1b[!") != std::string::npos) {
    ripAnswered_ = true;
    Send(ripAnswer_);
  }
  if (answers_ && !replies.empty()) Send(replies);  // ASCII: nothing for telnet to double
}

// Reads what has arrived; false once the door closed the line.
bool CallerLine::Pump(int timeoutMs) {
  if (fd_ < 0 || closed_) return false;
  struct pollfd p = {fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return true;
  char buf[4096];
  for (;;) {
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      Take(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      closed_ = true;
      return false;
    }
    return true;
  }
}

// One row of the caller's terminal as UTF-8.
std::string CallerLine::Row(int row) const {
  std::string s;
  for (char32_t c : grid_->Row(row)) s += Utf8(c);
  return s;
}

// All rows of the caller's terminal, '\n' after each.
std::string CallerLine::ScreenText() const {
  std::string all;
  for (int r = 1; r <= rows_; ++r) {
    all += Row(r);
    all += '\n';
  }
  return all;
}

// Replays the local output up to the leaving of the alternate screen.
std::string LastLocalScreen(const PtySession& local) {
  const std::string& raw = local.RawOutput();
  size_t leave = raw.rfind("\x1b[?1049l");
  VTermGrid grid(25, 80);
  grid.Feed(raw.substr(0, leave));
  std::string all;
  for (int r = 1; r <= grid.Rows(); ++r) {
    for (char32_t c : grid.Row(r)) all += Utf8(c);
    all += '\n';
  }
  return all;
}

namespace {

// Waits at most ms for either side to have something, then reads both.
void PumpBoth(CallerLine& caller, PtySession& local, int ms) {
  struct pollfd p[2] = {{caller.Fd(), POLLIN, 0}, {local.MasterFd(), POLLIN, 0}};
  poll(p, 2, ms);
  caller.Pump(0);
  local.ReadOutput(0);
}

}  // namespace

// Reads both sides until text is on both screens.
bool WaitBothForText(CallerLine& caller, PtySession& local, const std::string& text, int timeoutMs) {
  int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    bool there = caller.ScreenText().find(text) != std::string::npos &&
                 local.ScreenText().find(text) != std::string::npos;
    if (there) return true;
    if (NowMs() >= deadline) return false;
    PumpBoth(caller, local, 10);
  }
}

// Reads both sides until neither has sent anything for quietMs.
bool WaitBothQuiet(CallerLine& caller, PtySession& local, int quietMs, int timeoutMs) {
  int64_t deadline = NowMs() + timeoutMs;
  size_t c = caller.RawInput().size();
  size_t l = local.RawOutput().size();
  int64_t lastChange = NowMs();
  while (NowMs() < deadline) {
    PumpBoth(caller, local, 10);
    if (caller.RawInput().size() != c || local.RawOutput().size() != l) {
      c = caller.RawInput().size();
      l = local.RawOutput().size();
      lastChange = NowMs();
    } else if (NowMs() - lastChange >= quietMs) {
      return true;
    }
  }
  return false;
}

namespace {

// Colour as the eye sees it: default light grey on black, bold dark as bright.
int SeenFg(const VTermGrid& g, int col, int row) {
  int fg = g.Fg(col, row);
  if (fg < 0) fg = 7;
  if (g.Bold(col, row) && fg < 8) fg += 8;
  return fg;
}

int SeenBg(const VTermGrid& g, int col, int row) {
  int bg = g.Bg(col, row);
  return bg < 0 ? 0 : bg;
}

}  // namespace

// Lists the cells in which two screens differ.
std::string CompareScreens(const VTermGrid& a, const VTermGrid& b, int rows, std::initializer_list<CellArea> skip) {
  std::string diffs;
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= a.Cols() && col <= b.Cols(); ++col) {
      bool skipped = false;
      for (const CellArea& s : skip)
        skipped = skipped || (col >= s.col1 && col <= s.col2 && row >= s.row1 && row <= s.row2);
      if (skipped) continue;
      char32_t ca = a.Char(col, row), cb = b.Char(col, row);
      // A blank shows no foreground, so only its background counts.
      bool blank = ca == U' ' && cb == U' ';
      if (ca != cb || SeenBg(a, col, row) != SeenBg(b, col, row) ||
          (!blank && (SeenFg(a, col, row) != SeenFg(b, col, row) || a.Blink(col, row) != b.Blink(col, row)))) {
        diffs += "col " + std::to_string(col) + " row " + std::to_string(row) + ": '" + Utf8(ca) + "' " +
                 std::to_string(SeenFg(a, col, row)) + "/" + std::to_string(SeenBg(a, col, row)) + " vs '" +
                 Utf8(cb) + "' " + std::to_string(SeenFg(b, col, row)) + "/" + std::to_string(SeenBg(b, col, row)) +
                 "\n";
      }
    }
  }
  return diffs;
}

// Copies the demo BBS into a directory of its own for one test.
DemoCopy::DemoCopy(const std::string& name) {
  namespace fs = std::filesystem;
  dir_ = (fs::temp_directory_path() / ("tamlex_caller_" + std::to_string(getpid()) + "_" + name)).string();
  fs::remove_all(dir_);
  fs::copy(BinaryPath("demo-pristine"), dir_, fs::copy_options::recursive);
  fs::remove(Path("TAMLEX.LOG"));
}

// Removes the copy.
DemoCopy::~DemoCopy() { std::filesystem::remove_all(dir_); }

// Runs tamlex-setup on the copy's Tamlex.CFG.
bool DemoCopy::Setup(const std::string& assignments) const {
  std::string cmd = BinaryPath("tamlex-setup") + " " + Path("Tamlex.CFG") + " " + assignments + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The whole content of a file of the copy.
std::string DemoCopy::Read(const std::string& file) const {
  std::ifstream in(Path(file), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes a file of the copy.
void DemoCopy::Write(const std::string& file, const std::string& bytes) const {
  std::ofstream out(Path(file), std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Removes a file of the copy.
void DemoCopy::Remove(const std::string& file) const { std::filesystem::remove(Path(file)); }

// Starts tamlex in the copy with TAMLEX_COM1 set (unset when channel is empty).
bool StartDoor(PtySession& local, const DemoCopy& bbs, const std::string& channel,
               const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> all = env;
  all["RA"] = bbs.Dir();
  all["TAMLEX_COM1"] = channel;
  return local.Start(BinaryPath("tamlex"), args, bbs.Dir(), all);
}

std::string UsersWithJohnSmithEdited(const std::string& usersBefore) {
  std::string expected = usersBefore;
  if (expected.size() < 3u * kUserRecordSize) return "";
  uint8_t* rec = reinterpret_cast<uint8_t*>(expected.data()) + 2 * kUserRecordSize;
  UserRecord john;
  UserRecordDecode(rec, john);
  if (john.Name != "John Smith") return "";
  john.Location = "Solihull";
  john.Attributes[0] = !john.Attributes[0];
  UserRecordEncode(john, rec);
  return expected;
}

std::string MissingInOrder(const std::string& log, std::initializer_list<const char*> lines) {
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = log.find(line, at);
    if (found == std::string::npos) return line;
    at = found + 1;
  }
  return "";
}

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }
