// The sysop's screen renderer against ncurses on the same terminal (a
// pseudo-terminal, TERM=xterm-256color, 80 x 25), counted in instructions by
// callgrind in one run: the editor form drawn over a blank screen (one flush
// of the renderer against ncurses' doupdate of the same cells), and the start
// (the renderer taking the terminal and painting the blank screen, against
// newterm and ncurses' first doupdate).
//
// Usage: bench_sysop_screen SCREEN_DAT
// It runs itself under valgrind once for each figure; "tamlex-form",
// "tamlex-start", "ncurses-form" and "ncurses-start" are those runs.
#include <curses.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/cp437.h"
#include "door/console/console.h"
#include "door/dropfile/session.h"
#include "editor/editor.h"
#include "platform/local/screen.h"
#include "platform/local/screen_testing.h"
#include "door/dropfile/session_testing.h"

using namespace tamlex;
using namespace tamlex::platform::local;

namespace {

// The measured steps, each a function of its own that callgrind collects in.
extern "C" __attribute__((noinline)) void BenchTamlexStart(const char* tty) {
  std::string why;
  if (!ScreenRendererStart(tty, &why)) std::fprintf(stderr, "renderer: %s\n", why.c_str());
  // The keypad, which the renderer turns on at its next flush, is counted in
  // the start, as in the reference's.
  ScreenRendererKeypad();
}
extern "C" __attribute__((noinline)) void BenchTamlexForm() { ScreenFlush(); }
extern "C" __attribute__((noinline)) SCREEN* BenchNcursesStart(FILE* out, FILE* in) {
  SCREEN* s = newterm("xterm-256color", out, in);
  set_term(s);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  start_color();
  wnoutrefresh(stdscr);
  doupdate();
  return s;
}
extern "C" __attribute__((noinline)) void BenchNcursesForm() { doupdate(); }

// The form as the editor draws it for a user with every field filled, in the
// screen model (no terminal is attached yet, so nothing is drawn).
ScreenState FormModel(const std::string& screenDat) {
  dropfile::SessionState().localMode = true;
  console::ConsoleReset();
  ScreenReset();
  editor::EditorSettings settings;
  settings.screenFile = screenDat;
  settings.viewOnly = false;
  editor::EditorSetSettings(settings);
  userfile::UserRecord u;
  u.Name = "JOHN SMITH";
  u.Handle = "Jonno";
  u.Location = "Leeds";
  u.Address1 = "1 High Street";
  u.Address2 = "Headingley";
  u.Comment = "Pays on time";
  u.DataPhone = "0113-555-0100";
  u.HomePhone = "0113-555-0199";
  u.LastDateOnline = "01-02-96";
  u.FirstDate = "05-06-94";
  u.BirthDate = "07-08-70";
  u.SubDate = "31-12-99";
  u.Security = 100;
  u.Credit = -250;
  u.NumberOfCalls = 99;
  u.Protocol = 'Z';
  u.Sex = 'M';
  editor::FillTable(u);
  editor::RedrawForm(true);
  ScreenState model = ScreenMutable();
  ScreenReset();
  return model;
}

// A pseudo-terminal of 80 x 25 whose far end is read and thrown away.
struct Pty {
  int master = -1, slave = -1;
  char name[128] = {};
  std::thread drain;
  bool Open() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master, &slave, name, nullptr, &ws) != 0) return false;
    // TAMLEX_BENCH_DUMP names a file that receives what the terminal was sent.
    const char* dump = std::getenv("TAMLEX_BENCH_DUMP");
    const int dumpFd = dump != nullptr ? open(dump, O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
    drain = std::thread([fd = master, dumpFd] {
      char buf[4096];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) {
        if (dumpFd >= 0 && write(dumpFd, buf, static_cast<size_t>(n)) != n) break;
      }
    });
    return true;
  }
  // Once every other descriptor of the terminal is closed: the rest is read.
  ~Pty() {
    if (drain.joinable()) {
      close(slave);
      drain.join();
      close(master);
    }
  }
};

int RunTamlex(const std::string& screenDat) {
  const ScreenState form = FormModel(screenDat);
  Pty pty;
  if (!pty.Open()) return 1;
  setenv("TERM", "xterm-256color", 1);
  BenchTamlexStart(pty.name);
  if (!ScreenRendererActive()) return 1;
  ScreenMutable() = form;
  ScreenMutable().changes++;
  BenchTamlexForm();
  ScreenRendererStop();
  return 0;
}

int RunNcurses(const std::string& screenDat) {
  const ScreenState form = FormModel(screenDat);
  Pty pty;
  if (!pty.Open()) return 1;
  std::setlocale(LC_ALL, "C.UTF-8");
  FILE* f = fdopen(dup(pty.slave), "r+");
  SCREEN* s = BenchNcursesStart(f, f);
  // The PC colours as colour pairs: 1 + the attribute's low seven bits.
  static const short kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int a = 0; a < 128; ++a) init_pair(static_cast<short>(1 + a), static_cast<short>(kAnsi[a & 7] + (a & 8)), kAnsi[(a >> 4) & 7]);
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenCols; ++c) {
      const ScreenCell& cell = form.cells[r][c];
      wchar_t glyph[2] = {static_cast<wchar_t>(cell.ch == 0 ? U' ' : base::Cp437ToUnicode(cell.ch)), 0};
      cchar_t cc;
      setcchar(&cc, glyph, (cell.attr & 0x80) ? A_BLINK : A_NORMAL, static_cast<short>(1 + (cell.attr & 0x7F)), nullptr);
      mvwadd_wch(stdscr, r, c, &cc);
    }
  }
  wmove(stdscr, form.cursorRow - 1, form.cursorCol - 1);
  wnoutrefresh(stdscr);
  BenchNcursesForm();
  endwin();
  delscreen(s);
  std::fclose(f);
  return 0;
}

// Instructions callgrind counted in the named function (and what it calls).
long Collected(const char* self, const char* mode, const char* function, const std::string& screenDat) {
  const std::string out = "/tmp/tamlex-bench-callgrind." + std::to_string(getpid()) + "." + mode;
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDERR_FILENO);
    const std::string toggle = std::string("--toggle-collect=") + function;
    const std::string file = "--callgrind-out-file=" + out;
    execlp("valgrind", "valgrind", "--tool=callgrind", "--collect-atstart=no", toggle.c_str(), file.c_str(), self,
           mode, screenDat.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(out);
  std::string line;
  long total = -1;
  while (std::getline(in, line)) {
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) total = std::atol(line.c_str() + line.find(':') + 1);
  }
  std::remove(out.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: %s SCREEN_DAT\n", argv[0]);
    return 2;
  }
  if (argc == 3 && std::strcmp(argv[1], "tamlex-form") == 0) return RunTamlex(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "tamlex-start") == 0) return RunTamlex(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "ncurses-form") == 0) return RunNcurses(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "ncurses-start") == 0) return RunNcurses(argv[2]);
  const std::string screenDat = argv[1];
  const long form = Collected(argv[0], "tamlex-form", "BenchTamlexForm", screenDat);
  const long ncForm = Collected(argv[0], "ncurses-form", "BenchNcursesForm", screenDat);
  const long start = Collected(argv[0], "tamlex-start", "BenchTamlexStart", screenDat);
  const long ncStart = Collected(argv[0], "ncurses-start", "BenchNcursesStart", screenDat);
  if (form < 0 || ncForm < 0 || start < 0 || ncStart < 0) {
    std::fprintf(stderr, "a callgrind run failed (is valgrind installed?)\n");
    return 1;
  }
  std::printf("Instructions (callgrind), TERM=xterm-256color, 80x25:\n");
  std::printf("  the form over a blank screen: renderer flush %9ld, ncurses doupdate %9ld, ratio %.2f\n", form, ncForm,
              static_cast<double>(form) / static_cast<double>(ncForm));
  std::printf("  taking the terminal and the first paint: renderer %9ld, ncurses newterm + doupdate %9ld, ratio %.2f\n",
              start, ncStart, static_cast<double>(start) / static_cast<double>(ncStart));
  return 0;
}
