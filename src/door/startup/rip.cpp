// The caller's terminal asked at start: the RIP query (ESC [! , which a RIP
// terminal answers with a text that begins "RIP") and, unless a setting fixes
// it, the character set probe sent with it. The probe draws one character
// whose UTF-8 form is two bytes and asks where the cursor went (ESC [6n): one
// column on from where it began is a UTF-8 terminal, more a code page 437 one
// (or a BBS that turns the door's bytes into UTF-8 itself, which must then
// keep getting code page 437). Terminals answer in order, so the cursor report
// is the last thing the terminal says and ends the wait; only a terminal that
// answers neither waits the query's whole window, and one that does not
// answer is taken as code page 437, as BBS terminals are.
#include <string>

#include "base/ascii.h"
#include "door/console/console.h"
#include "door/console/watch.h"
#include "door/dropfile/session.h"
#include "door/startup/startup.h"
#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/local/screen.h"
#include "serial/port.h"

using namespace tamlex::base;
using namespace tamlex::platform::dos;
using namespace tamlex::platform::line;
using namespace tamlex::platform::local;
using namespace tamlex::serial;
using namespace tamlex::dropfile;
using namespace tamlex::console;

namespace tamlex::startup {

namespace {

// a-umlaut, C3 A4: one column on a UTF-8 terminal, two glyphs on a CP437 one,
// and narrow in every locale.
constexpr const char* kProbeCharacter = "\xC3\xA4";
constexpr const char* kCursorQuery = "\x1b[6n";
// Back to the line's start and erased: the probe leaves nothing behind.
constexpr const char* kProbeErase = "\r\x1b[K";
// The probe is drawn at the start of a line.
constexpr int kProbeColumn = 1;

// Waits one pass: the carrier checked, one received character taken, the time
// slice given back on every kRipSlicePasses-th pass that found nothing.
void QueryPass(int pass, std::string& answer) {
  if (!PortCarrier()) CarrierLost();
  if (PortCharWaiting()) {
    answer += static_cast<char>(PortReceiveChar());
  } else if (pass % kRipSlicePasses == 0) {
    const IdleSliceScope slice(ClockMs() + kRipPassMs);  // no longer than a pass
    GiveTimeSlice();
  }
  DelayMs(kRipPassMs);
}

// The RIP query alone: the answer collected after the settling time for at
// most kRipMaxPasses passes or kRipAnswerLength characters.
std::string CollectRipAnswer() {
  DelayMs(kRipSettleMs);
  std::string answer;
  int passes = 0;
  do {
    QueryPass(++passes, answer);
  } while (answer.size() < kRipAnswerLength && passes < kRipMaxPasses);
  return answer;
}

// With the probe: everything the terminal says until its cursor report, for at
// most the RIP query's whole window (its settling time taken as passes too,
// and the window kept by the clock, so that the passes' own time does not
// lengthen it). The report is cut off the answer; column is 0 when none came.
std::string CollectUntilCursorReport(int& column) {
  const uint64_t end = ClockMs() + kRipSettleMs + static_cast<uint64_t>(kRipMaxPasses) * kRipPassMs;
  std::string answer;
  column = 0;
  size_t reportAt = 0;
  for (int passes = 1; ClockMs() < end; ++passes) {
    const size_t before = answer.size();
    QueryPass(passes, answer);
    if (answer.size() != before && CursorReportAtEnd(answer, reportAt, column)) {
      answer.erase(reportAt);
      break;
    }
  }
  return answer;
}

// The choice for the session and for the run's lines.
void ApplyCharset(bool utf8, uint8_t chosenBy) {
  SessionSetCharset(utf8 ? kCharsetUtf8 : kCharsetCp437, chosenBy);
  ChannelSetRunCharset(utf8 ? LineCharset::kUtf8 : LineCharset::kCp437);
}

// Sends the probe and the queries, collects what the terminal says and makes
// the choice; the answer is what came before the cursor report.
std::string ProbeAndCollect(bool askRip) {
  RemoteSend(kProbeCharacter);
  if (askRip) RemoteSend("\x1b[!");
  RemoteSend(kCursorQuery);
  int column = 0;
  std::string answer = CollectUntilCursorReport(column);
  RemoteSend(kProbeErase);
  if (column == 0) {
    ApplyCharset(false, kCharsetNoAnswer);
  } else {
    ApplyCharset(column - kProbeColumn == 1, kCharsetAnswered);
  }
  return answer;
}

}  // namespace

// True when text ends with a cursor report ESC [ row ; column R; start is
// where it begins and column its column.
bool CursorReportAtEnd(const std::string& text, size_t& start, int& column) {
  size_t i = text.size();
  if (i == 0 || text[--i] != 'R') return false;
  const auto number = [&](int& value) {
    const size_t end = i;
    while (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9' && end - i < 4) --i;
    if (i == end) return false;
    value = std::stoi(text.substr(i, end - i));
    return true;
  };
  int col = 0, row = 0;
  if (!number(col) || i == 0 || text[--i] != ';' || !number(row)) return false;
  if (i < 2 || text[i - 1] != '[' || text[i - 2] != '\x1b') return false;
  start = i - 2;
  column = col;
  return row > 0 && col > 0;
}

// Takes the character set a setting fixes: the line's own value first, then
// TAMLEX_CHARSET; true when neither does and the terminal is to be asked.
bool CharsetProbeWanted() {
  const LineCharset named = ChannelPortCharset(Session().comPort);
  if (named != LineCharset::kUnnamed) {
    ApplyCharset(named == LineCharset::kUtf8, kCharsetByLine);
    return false;
  }
  const std::string setting = EnvGet("TAMLEX_CHARSET");
  const std::string word = UpperAscii(setting);
  if (word == "UTF8" || word == "UTF-8" || word == "CP437") {
    ApplyCharset(word != "CP437", kCharsetBySetting);
    return false;
  }
  if (!setting.empty()) {
    DoorSettingsError("TAMLEX_CHARSET=" + setting + " is not utf8 or cp437, so the terminal is asked");
  }
  return true;
}

// Sends the RIP query (with the probe when the character set is still open)
// and collects the answer; true when it began with "RIP".
bool DetectRip() {
  if (Session().localMode) return false;
  const bool probe = CharsetProbeWanted();
  RemoteSend("\x1b[0;30m\r\n");
  ScreenWriteLine("");
  ScreenWriteLine("Checking for RIP");
  std::string answer;
  if (probe) {
    // The probe is drawn black on black at the start of the new line.
    answer = ProbeAndCollect(true);
  } else {
    RemoteSend("\x1b[!");
    answer = CollectRipAnswer();
  }
  const bool rip = answer.compare(0, 3, "RIP") == 0;
  if (rip) {
    ScreenWriteLine("Rip Detected");
    // With the probe the answer's end went with everything before the report.
    if (!probe && PortCharWaiting()) PortReceiveChar();
  }
  ConsoleWriteLine("");
  return rip;
}

// The probe alone, for a caller known to be on RIP already.
void DetectCharset() {
  if (Session().localMode || !CharsetProbeWanted()) return;
  RemoteSend("\r");
  ProbeAndCollect(false);
}

}  // namespace tamlex::startup
