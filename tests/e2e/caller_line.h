// The caller's end of the door's line in the end-to-end tests: a socket (a
// connected pair, or a loopback TCP connection either way round) whose received
// bytes are read through libvterm as the caller's ANSI terminal shows them. It can
// play a RIP terminal and a telnet client; a door on a pseudo-terminal (the
// sysop's screen) is watched alongside by the helpers at the end.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pty_session.h"
#include "support/vterm_screen.h"

class CallerLine {
 public:
  CallerLine(int rows = 24, int cols = 80);
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  // A connected socket pair; DoorFd() is the end the door inherits (fd:N).
  bool OpenPair();
  int DoorFd() const { return doorFd_; }
  // Closes the test's copy of the door's end once the door has started.
  void ReleaseDoorEnd();
  // Listens on 127.0.0.1 (a free port) for the door to connect (tcp:); the
  // listening socket is not inherited by the door.
  bool Listen();
  int ListenPort() const { return listenPort_; }
  bool Accept(int timeoutMs = 5000);
  // Connects to a door that listens (listen:), retrying until timeoutMs.
  bool Connect(int port, int timeoutMs = 5000);

  void Send(const std::string& bytes);
  // Closes the line from the caller's side: the door sees its carrier drop.
  void HangUp();
  int Fd() const { return fd_; }  // the caller's own end

  // The terminal answers the door's queries (the cursor position report) as
  // libvterm does, after the RIP answer; a silent one answers nothing.
  void StaySilent() { answers_ = false; }
  // The terminal shows code page 437 instead of UTF-8.
  void ShowCp437() { grid_->ShowCp437(); }
  // Once ESC "[!" arrives, answer is sent back as a RIP terminal would.
  void AnswerRipQuery(const std::string& answer) { ripAnswer_ = answer; }
  // Handles the telnet protocol on received bytes: commands are kept (not shown
  // on the terminal) and a doubled 255 is shown as one byte 255.
  void SpeakTelnet() { telnet_ = true; }
  const std::string& TelnetCommands() const { return telnetCommands_; }

  // Reads what has arrived, waiting at most timeoutMs for the first bytes; false
  // when the door closed the line.
  bool Pump(int timeoutMs);

  std::string ScreenText() const;
  std::string Row(int row) const;
  const VTermGrid& Grid() const { return *grid_; }
  // Every byte received, telnet commands included.
  const std::string& RawInput() const { return raw_; }

 private:
  void Take(const char* buf, size_t n);
  std::unique_ptr<VTermGrid> grid_;
  int rows_, cols_;
  int fd_ = -1;
  int doorFd_ = -1;
  int listenFd_ = -1;
  int listenPort_ = 0;
  bool closed_ = false;
  std::string raw_;
  std::string ripAnswer_;
  bool ripAnswered_ = false;
  bool answers_ = true;
  bool telnet_ = false;
  int telnetState_ = 0;
  std::string telnetCommands_;
};

// Reads both sides until text shows on both screens, or timeoutMs passes. Both
// are read all the time: a door whose local screen is not read stops drawing.
bool WaitBothForText(CallerLine& caller, PtySession& local, const std::string& text, int timeoutMs = 5000);
// Pumps both screens until neither has received anything for quietMs.
bool WaitBothQuiet(CallerLine& caller, PtySession& local, int quietMs = 250, int timeoutMs = 10000);

// A rectangle of cells left out of a comparison (1-based, inclusive).
struct CellArea {
  int col1, row1, col2, row2;
};

// The cells of rows 1..rows where the two screens differ in character, colour,
// brightness or blink, one line per cell, empty when they agree. A default
// colour counts as light grey on black; a bold dark colour as its bright form.
std::string CompareScreens(const VTermGrid& a, const VTermGrid& b, int rows,
                           std::initializer_list<CellArea> skip = {});
// The text of the local screen as it stood when the door gave its terminal back
// (before it left the alternate screen): rows joined by '\n'.
std::string LastLocalScreen(const PtySession& local);

// What the caller walks leave behind: the demo's USERS.BBS as before, but John
// Smith's record (the third) with Location "Solihull" and the first toggle
// flipped.
std::string UsersWithJohnSmithEdited(const std::string& usersBefore);
// The first of lines that the log does not hold after the one before it; ""
// when it holds them all in this order.
std::string MissingInOrder(const std::string& log, std::initializer_list<const char*> lines);

// A loopback TCP port that was free a moment ago (-1 when none could be had).
int FreePort();
// Whether part occurs in s.
bool Has(const std::string& s, const std::string& part);

// A private copy of the demo BBS that the build wrote, removed again at the end.
class DemoCopy {
 public:
  explicit DemoCopy(const std::string& name);
  ~DemoCopy();
  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& file) const { return dir_ + "/" + file; }
  // Changes Tamlex.CFG with tamlex-setup KEY=VALUE arguments; true on success.
  bool Setup(const std::string& assignments) const;
  std::string Read(const std::string& file) const;
  // Replaces a file of the copy with bytes; Remove takes it away.
  void Write(const std::string& file, const std::string& bytes) const;
  void Remove(const std::string& file) const;

 private:
  std::string dir_;
};

// Starts the door in the copy with COM1 bound to channel, the local screen on
// the session's pseudo-terminal; env adds settings.
bool StartDoor(PtySession& local, const DemoCopy& bbs, const std::string& channel,
               const std::vector<std::string>& args = {}, const std::map<std::string, std::string>& env = {});
