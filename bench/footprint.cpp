// The memory one door costs a BBS node, measured on the real tamlex binary at
// its main prompt: a local logon, a FOSSIL caller and a UART caller (the caller
// on an AF_UNIX socket, the sysop's screen on a pty), next to a tiny ncursesw
// program (bench_footprint_reference) waiting for a key on a pty of its own in
// the same run. The figures come from /proc/PID/smaps_rollup: private dirty
// memory (what each node adds), anonymous memory, PSS and RSS. A program file
// just written (a fresh build) still has dirty pages in the page cache, which
// the kernel counts as private dirty memory of the only process mapping them;
// both programs are written back to disk before the first round.
//
// Usage: bench_footprint TAMLEX TAMLEX_SETUP DEMO_DIR REFERENCE [ROUNDS]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Footprint {
  long privateDirtyKb = -1;
  long anonymousKb = -1;
  long pssKb = -1;
  long rssKb = -1;
};

// The process's totals from /proc/PID/smaps_rollup.
Footprint ReadFootprint(pid_t pid) {
  Footprint f;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  std::string unit;
  while (in >> key) {
    if (key == "Private_Dirty:" || key == "Anonymous:" || key == "Pss:" || key == "Rss:") {
      in >> value >> unit;
      if (key == "Private_Dirty:") f.privateDirtyKb = value;
      if (key == "Anonymous:") f.anonymousKb = value;
      if (key == "Pss:") f.pssKb = value;
      if (key == "Rss:") f.rssKb = value;
    } else {
      std::string rest;
      std::getline(in, rest);
    }
  }
  return f;
}

struct Child {
  pid_t pid = -1;
  int pty = -1;
  int caller = -1;  // the caller's end of the line, -1 for none
  std::string seen;  // what the typing side has received
};

// Reads both sides until text has arrived on the typing side or ms pass.
bool WaitFor(Child& c, const std::string& text, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (c.seen.find(text) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    pollfd p[2] = {{c.pty, POLLIN, 0}, {c.caller, POLLIN, 0}};
    if (poll(p, c.caller >= 0 ? 2 : 1, 20) <= 0) continue;
    char buf[8192];
    for (int i = 0; i < (c.caller >= 0 ? 2 : 1); ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(p[i].fd, buf, sizeof buf);
      const bool typingSide = (i == 1) == (c.caller >= 0);
      if (n > 0 && typingSide) c.seen.append(buf, static_cast<size_t>(n));
    }
  }
  return true;
}

// Reads both sides for a while so that nothing waits on a full buffer.
void Settle(Child& c, int ms) { WaitFor(c, std::string("\x01\x02never"), ms); }

void Type(const Child& c, const std::string& s) {
  (void)!write(c.caller >= 0 ? c.caller : c.pty, s.data(), s.size());
}

void Stop(Child& c) {
  kill(c.pid, SIGKILL);
  waitpid(c.pid, nullptr, 0);
  if (c.caller >= 0) close(c.caller);
  close(c.pty);
}

// Starts argv on a pty in dir (TAMLEX_COM1 set to the door's end of a socket
// pair when caller is asked for).
bool Start(Child& c, const std::vector<std::string>& argv, const std::string& dir, bool caller) {
  int sv[2] = {-1, -1};
  if (caller && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  c.pid = forkpty(&c.pty, nullptr, nullptr, &ws);
  if (c.pid < 0) return false;
  if (c.pid == 0) {
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    setenv("RA", dir.c_str(), 1);
    if (caller) {
      const int fd = dup(sv[1]);  // without close-on-exec
      setenv("TAMLEX_COM1", ("fd:" + std::to_string(fd)).c_str(), 1);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  if (caller) {
    close(sv[1]);
    c.caller = sv[0];
  }
  return true;
}

// A copy of the demo BBS set to one driver.
bool DemoCopy(const std::string& setup, const std::string& demo, const fs::path& dir, bool fossil) {
  fs::remove_all(dir);
  fs::copy(demo, dir, fs::copy_options::recursive);
  const std::string cmd =
      setup + " " + (dir / "Tamlex.CFG").string() + " UseFossilDriver=" + (fossil ? "yes" : "no") + " >/dev/null";
  return std::system(cmd.c_str()) == 0;
}

enum class Kind { kReference, kLocal, kFossil, kUart };

// One process at its prompt: its footprint.
Footprint MeasureOnce(Kind kind, const std::string& tamlex, const std::string& setup, const std::string& demo,
                      const std::string& reference) {
  Footprint f;
  Child c;
  if (kind == Kind::kReference) {
    if (!Start(c, {reference}, "", false)) return f;
    if (!WaitFor(c, "Version", 5000)) {
      Stop(c);
      return f;
    }
  } else {
    const fs::path dir = fs::temp_directory_path() / ("tamlex_footprint_" + std::to_string(getpid()));
    if (!DemoCopy(setup, demo, dir, kind != Kind::kUart)) return f;
    const bool caller = kind != Kind::kLocal;
    if (!Start(c, caller ? std::vector<std::string>{tamlex} : std::vector<std::string>{tamlex, "/L"}, dir.string(),
               caller)) {
      return f;
    }
    if (!caller) {
      if (!WaitFor(c, "Local Logon", 5000)) {
        Stop(c);
        return f;
      }
      Type(c, "\r");
    }
    const bool atPrompt = WaitFor(c, "Version", 8000);
    if (!atPrompt) {
      Stop(c);
      fs::remove_all(dir);
      return f;
    }
    fs::remove_all(dir);
  }
  Settle(c, 300);
  f = ReadFootprint(c.pid);
  Stop(c);
  return f;
}

// Writes a program file's dirty page-cache pages back to disk.
void WriteBack(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

long Median(std::vector<long> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "Usage: %s TAMLEX TAMLEX_SETUP DEMO_DIR REFERENCE [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string tamlex = fs::absolute(argv[1]).string(), setup = fs::absolute(argv[2]).string(),
                    demo = fs::absolute(argv[3]).string(), reference = fs::absolute(argv[4]).string();
  const int rounds = argc > 5 ? std::atoi(argv[5]) : 5;
  struct Row {
    const char* name;
    Kind kind;
    std::vector<long> dirty, anonymous, pss, rss;
  };
  Row rows[] = {{"ncursesw reference", Kind::kReference, {}, {}, {}, {}},
                {"local logon", Kind::kLocal, {}, {}, {}, {}},
                {"FOSSIL caller", Kind::kFossil, {}, {}, {}, {}},
                {"UART caller", Kind::kUart, {}, {}, {}, {}}};
  WriteBack(tamlex);
  WriteBack(reference);
  bool ok = true;
  // Rounds alternate between the processes so that a change of the machine's
  // load touches them all alike.
  for (int round = 0; round < rounds; ++round) {
    for (Row& r : rows) {
      const Footprint f = MeasureOnce(r.kind, tamlex, setup, demo, reference);
      if (f.privateDirtyKb < 0) {
        std::fprintf(stderr, "%s: no prompt or no smaps_rollup\n", r.name);
        ok = false;
        continue;
      }
      r.dirty.push_back(f.privateDirtyKb);
      r.anonymous.push_back(f.anonymousKb);
      r.pss.push_back(f.pssKb);
      r.rss.push_back(f.rssKb);
    }
  }
  const long refDirty = Median(rows[0].dirty);
  std::printf("At the prompt, medians of %d rounds (/proc/PID/smaps_rollup):\n", rounds);
  for (const Row& r : rows) {
    const long dirty = Median(r.dirty);
    std::printf(
        "  %-20s private dirty %6ld KiB (%5.2f MiB, %4.2fx the reference)   anonymous %6ld KiB   PSS %6ld KiB   RSS "
        "%6ld KiB\n",
        r.name, dirty, static_cast<double>(dirty) / 1024.0,
        refDirty > 0 ? static_cast<double>(dirty) / static_cast<double>(refDirty) : 0.0, Median(r.anonymous),
        Median(r.pss), Median(r.rss));
  }
  return ok ? 0 : 1;
}
