// The caller's time: an inactivity limit (no key for so long ends the session)
// and the time left for the call from the drop file, each warned of in a box on
// both screens before it ends the session as a lost carrier would; and the
// sysop's status row on row 25 of the local screen, outside the door's window
// and never sent to the caller. Nothing here runs on a timer: the key wait
// looks at the clock on every pass and sleeps no longer than WatchNextLookMs.
#include <algorithm>
#include <string>

#include "base/reset.h"
#include "door/console/console.h"
#include "door/console/watch.h"
#include "door/dropfile/session.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/local/screen.h"
#include "door/console/console_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::dropfile;

namespace tamlex::console {

namespace {

constexpr uint64_t kMinuteMs = 60000;
constexpr uint64_t kSecondMs = 1000;
// The time-left warnings come this long before the end.
constexpr uint64_t kFirstWarningMs = 5 * kMinuteMs;
constexpr uint64_t kLastWarningMs = kMinuteMs;
// The box's rows: the same on both sides of every screen (the texts that
// differ per side sit on rows 1, 8 and 14 to 24), so the local screen holds
// what it covers on the caller's side too.
constexpr int kBoxTop = 11;
constexpr int kBoxRows = 3;
constexpr uint8_t kBoxFrameColour = 12, kBoxTextColour = 14;
// Black on light grey, as BBS status lines are.
constexpr uint8_t kStatusAttr = 0x70;
constexpr int kStatusRow = 25;
constexpr uint8_t kBell = 7;

struct ClockState {
  WatchClockSettings settings;
  bool running = false;
  uint64_t idleMs = 0;       // 0: no inactivity limit
  uint64_t idleFromMs = 0;   // the inactivity count runs from here
  uint64_t timeEndMs = 0;    // 0: no time limit
  bool warnedFive = false, warnedOne = false, warnedIdle = false;
  // The time ran out while a key was waiting: the key is served, and the next
  // wait ends the session.
  bool timeUp = false;
  std::string rowShown;
  uint64_t rowDueMs = 0;  // the row's text may read otherwise from this ClockMs on
  bool boxShown = false;
  int boxLeft = 1, boxWidth = 0;  // the columns the box covers
  ScreenCell under[kBoxRows][kScreenCols];  // what the box covers
  TimeOutNotice notice = nullptr;
  int exitCode = 0;  // what a time-out ends the program with
};

ClockState gClock;

// What the caller and the sysop are shown, in the box and as the last words.
const char* const kIdleEnded = "Inactivity time-out, returning to BBS.";
const char* const kTimeEnded = "Time limit reached, returning to BBS.";

// How long before the inactivity limit its warning comes: a minute, or half
// the limit when that is shorter than two minutes.
uint64_t IdleWarningLead() { return std::min(kMinuteMs, gClock.idleMs / 2); }

uint64_t IdleEndMs() { return gClock.idleFromMs + gClock.idleMs; }

// Time to an end as the status row shows it: whole minutes rounded up, and
// seconds in the last minute.
std::string Left(uint64_t endMs, uint64_t now) {
  const uint64_t left = endMs > now ? endMs - now : 0;
  if (left > kMinuteMs) return std::to_string((left + kMinuteMs - 1) / kMinuteMs) + " min";
  return std::to_string((left + kSecondMs - 1) / kSecondMs) + " sec";
}

// When the count-down to endMs next shows another figure.
uint64_t NextFigure(uint64_t endMs, uint64_t now) {
  if (endMs <= now) return kIdleNoDeadline;
  const uint64_t left = endMs - now;
  const uint64_t unit = left > kMinuteMs ? kMinuteMs : kSecondMs;
  return endMs - unit * ((left + unit - 1) / unit - 1);
}

// Writes the status row when its text changed. Between two figures of the
// count-downs the text stays as it is, so the key wait's passes in between
// make it only once.
void UpdateStatusRow() {
  if (!gClock.settings.statusRow) return;
  const uint64_t now = ClockMs();
  if (now < gClock.rowDueMs) return;
  gClock.rowDueMs = std::min(gClock.timeEndMs != 0 ? NextFigure(gClock.timeEndMs, now) : kIdleNoDeadline,
                             gClock.idleMs != 0 ? NextFigure(IdleEndMs(), now) : kIdleNoDeadline);
  const std::string text = WatchStatusRowText();
  if (text == gClock.rowShown) return;
  ScreenPutCells(1, kStatusRow, text, kStatusAttr);
  gClock.rowShown = text;
}

// What a console write leaves behind on both sides, put back after the box.
struct Pen {
  uint8_t foreground, background, localAttr;
  int column, row;
};

Pen TakePen() {
  return Pen{Console().currentForeground, Console().currentBackground, ScreenGetAttr(), Screen().cursorCol,
             Screen().cursorRow};
}

void RestorePen(const Pen& pen) {
  ConsoleSetColours(pen.foreground, pen.background);
  ScreenSetAttr(pen.localAttr);
  ConsoleGotoXY(pen.column, pen.row);
}

// Puts back on both sides what the box covered.
void RestoreUnder() {
  for (int r = 0; r < kBoxRows; ++r) {
    int col = gClock.boxLeft - 1;
    const int end = gClock.boxLeft - 1 + gClock.boxWidth;
    while (col < end) {
      const uint8_t attr = gClock.under[r][col].attr;
      const int from = col;
      std::string run;
      while (col < end && gClock.under[r][col].attr == attr) run += static_cast<char>(gClock.under[r][col++].ch);
      const int foreground = (attr & 0x0F) | ((attr & 0x80) != 0 ? 16 : 0);
      ConsoleSetColours(foreground, (attr >> 4) & 0x07);
      ConsoleWriteAt(from + 1, kBoxTop + r, run);
    }
  }
}

// Shows a text in a framed box in the middle of both screens, with a bell when
// asked, and leaves colours and cursor as they were.
void ShowBox(const std::string& text, bool bell) {
  const Pen pen = TakePen();
  if (gClock.boxShown) {
    RestoreUnder();
  } else {
    // With the local screen off it holds nothing of the caller's screen: what
    // the box covers comes back blank.
    for (int r = 0; r < kBoxRows; ++r) {
      for (int c = 0; c < kScreenCols; ++c) {
        gClock.under[r][c] = Session().localScreenOff ? ScreenCell{' ', 0x07} : Screen().cells[kBoxTop - 1 + r][c];
      }
    }
    gClock.boxShown = true;
  }
  const std::string inner = " " + text.substr(0, kScreenCols - 6) + " ";
  const int left = (kScreenCols - static_cast<int>(inner.size()) - 2) / 2 + 1;
  gClock.boxLeft = left;
  gClock.boxWidth = static_cast<int>(inner.size()) + 2;
  ConsoleSetColours(kBoxFrameColour, 0);
  ConsoleWriteAt(left, kBoxTop, "\xda" + std::string(inner.size(), '\xc4') + "\xbf");
  ConsoleWriteAt(left, kBoxTop + 1, "\xb3");
  ConsoleSetColours(kBoxTextColour, 0);
  ConsoleWrite(inner);
  ConsoleSetColours(kBoxFrameColour, 0);
  ConsoleWrite("\xb3");
  ConsoleWriteAt(left, kBoxTop + 2, "\xc0" + std::string(inner.size(), '\xc4') + "\xd9");
  if (bell) ConsoleWriteChar(kBell);
  RestorePen(pen);
}

// Takes the box away again on both sides.
void HideBox() {
  if (!gClock.boxShown) return;
  const Pen pen = TakePen();
  RestoreUnder();
  gClock.boxShown = false;
  RestorePen(pen);
}

// The idle warning's text, naming the time left to press a key in.
std::string IdleWarning() {
  const uint64_t lead = IdleWarningLead();
  const std::string in = lead == kMinuteMs ? "1 minute" : std::to_string(lead / kSecondMs) + " seconds";
  return "Still there? Press a key, or the session ends in " + in;
}

// Ends the session: the notice (the application logs it), the box on both
// screens, the last words, and the exit a lost carrier takes.
[[noreturn]] void EndSession(WatchTimeOut why) {
  gClock.running = false;  // nothing below looks at the clock again
  if (gClock.notice != nullptr) {
    const TimeOutNotice notice = gClock.notice;
    gClock.notice = nullptr;
    notice(why);
  }
  const char* const text = why == WatchTimeOut::kIdle ? kIdleEnded : kTimeEnded;
  ShowBox(text, false);
  ProgramLastWords(text);
  ProgramHalt(gClock.exitCode);
}

}  // namespace

// Starts counting: the time left from now, inactivity from now; the status row
// is drawn at once.
void WatchStartClock(const WatchClockSettings& settings) {
  const TimeOutNotice notice = gClock.notice;
  gClock = ClockState{};
  gClock.notice = notice;  // the exit code starts at 0 again
  gClock.settings = settings;
  gClock.running = true;
  const uint64_t now = ClockMs();
  gClock.idleMs = static_cast<uint64_t>(settings.idleSeconds) * kSecondMs;
  gClock.idleFromMs = now;
  if (settings.minutesLeft > 0) {
    const uint64_t total = static_cast<uint64_t>(settings.minutesLeft) * kMinuteMs;
    gClock.timeEndMs = now + total;
    // A warning that would come before the start is not given.
    gClock.warnedFive = total < kFirstWarningMs;
  }
  UpdateStatusRow();
}

// A run-time error is on its way (its box waits for a key): a time-out then
// ends the program with the error's code, not as an orderly end.
void WatchSetTimeOutExitCode(int code) { gClock.exitCode = code; }

// Installs what runs first when the time ends the session.
void WatchSetTimeOutNotice(TimeOutNotice notice) { gClock.notice = notice; }

// A key wait begins: inactivity is counted from now. A time that ran out while
// the last key was on its way ends the session here.
void WatchWaitBegins() {
  if (!gClock.running) return;
  if (gClock.timeUp) EndSession(WatchTimeOut::kTimeUsed);
  gClock.idleFromMs = ClockMs();
  gClock.rowDueMs = 0;  // the inactivity count starts again
}

// A key came: inactivity counts from now and a warning box goes. A key that
// was there when the time ran out is still served.
void WatchKeyTaken() {
  if (!gClock.running) return;
  const uint64_t now = ClockMs();
  if (gClock.timeEndMs != 0 && now >= gClock.timeEndMs) gClock.timeUp = true;
  gClock.idleFromMs = now;
  gClock.rowDueMs = 0;
  gClock.warnedIdle = false;
  HideBox();
  UpdateStatusRow();
}

// The key wait's look at the clock: the end once a time is used up, the
// warnings when they are due (each once), the status row.
void WatchLookAtClock() {
  if (!gClock.running) return;
  const uint64_t now = ClockMs();
  if (gClock.timeEndMs != 0 && now >= gClock.timeEndMs) EndSession(WatchTimeOut::kTimeUsed);
  if (gClock.idleMs != 0 && now >= IdleEndMs()) EndSession(WatchTimeOut::kIdle);
  std::string warning;
  if (gClock.timeEndMs != 0 && !gClock.warnedOne && now + kLastWarningMs >= gClock.timeEndMs) {
    gClock.warnedOne = gClock.warnedFive = true;
    warning = "1 minute of your time is left";
  } else if (gClock.timeEndMs != 0 && !gClock.warnedFive && now + kFirstWarningMs >= gClock.timeEndMs) {
    gClock.warnedFive = true;
    warning = "5 minutes of your time are left";
  }
  if (gClock.idleMs != 0 && !gClock.warnedIdle && now + IdleWarningLead() >= IdleEndMs()) {
    gClock.warnedIdle = true;
    warning = IdleWarning();
  }
  if (!warning.empty()) ShowBox(warning, true);
  UpdateStatusRow();
}

// The next ClockMs at which the clock has something to do: an end, a warning,
// or (with the status row) a figure of a count-down.
uint64_t WatchNextLookMs() {
  if (!gClock.running) return kIdleNoDeadline;
  const uint64_t now = ClockMs();
  uint64_t next = kIdleNoDeadline;
  if (gClock.timeEndMs != 0) {
    next = std::min(next, gClock.timeEndMs);
    if (!gClock.warnedFive) next = std::min(next, gClock.timeEndMs - kFirstWarningMs);
    if (!gClock.warnedOne) next = std::min(next, gClock.timeEndMs - kLastWarningMs);
    if (gClock.settings.statusRow) next = std::min(next, NextFigure(gClock.timeEndMs, now));
  }
  if (gClock.idleMs != 0) {
    next = std::min(next, IdleEndMs());
    if (!gClock.warnedIdle) next = std::min(next, IdleEndMs() - IdleWarningLead());
    if (gClock.settings.statusRow) next = std::min(next, NextFigure(IdleEndMs(), now));
  }
  return next;
}

// The status row as it reads now: the caller's name and level, then the line,
// its character set, the time left and the inactivity count-down ("Local
// session" in their place without a caller), cut to 80 columns.
std::string WatchStatusRowText() {
  const DoorSession& s = Session();
  std::string name = " " + s.callerFirstName;
  if (!s.callerLastName.empty()) name += " " + s.callerLastName;
  const std::string level = "Sec " + std::to_string(s.securityLevel);
  std::string line = gClock.settings.line;
  std::string rest;
  if (s.localMode) {
    line.clear();
    rest = "Local session";
  } else {
    const uint64_t now = ClockMs();
    const std::string time = gClock.timeEndMs != 0 ? Left(gClock.timeEndMs, now) : "off";
    const std::string idle = gClock.idleMs != 0 ? Left(IdleEndMs(), now) : "off";
    rest = gClock.settings.charset + "  Time " + time + "  Idle " + idle;
  }
  // The line's binding gives way first (down to its COM port), then the name.
  const auto length = [&] { return name.size() + 2 + level.size() + 2 + (line.empty() ? 0 : line.size() + 2) + rest.size(); };
  const size_t width = kScreenCols;
  if (length() > width) line.resize(std::max(line.size() - std::min(line.size(), length() - width), std::min<size_t>(line.size(), 4)));
  if (length() > width) name.resize(std::max<size_t>(1, name.size() - std::min(name.size(), length() - width)));
  std::string row = name + "  " + level + "  " + (line.empty() ? "" : line + "  ") + rest;
  row.resize(width, ' ');
  return row;
}

namespace {
// Joins the module reset registry (base/reset.h): the clock stopped, its
// settings, the notice and the box forgotten.
const base::ResetJoin kResetJoin{base::ResetLayer::kConsole, 3, [] { gClock = ClockState{}; }};
}  // namespace

}  // namespace tamlex::console
