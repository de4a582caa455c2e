// The activity log: one CR LF line per event, each opened for appending and
// closed again, nothing at all when logging is off. Sysops read the log in a
// terminal, and names come from drop files and the user file: control bytes
// (0-31 and 127) in a text are written as caret pairs (^[, ^G, ^?) so that
// no text can move the cursor, retitle the window or ring the bell there.
// CP437 letters 128-255 are written as they are. Every write goes to the end
// of the file as it stands, so the nodes of a BBS can log at once.
#include <cstdio>

#include "app/app.h"
#include "door/dropfile/session.h"
#include "platform/dos/dosfile.h"
#include "platform/dos/program.h"
#include "app/app_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::dropfile;

namespace tamlex::app {

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The text with each control byte as a caret and the letter 64 above it (DEL as ^?).
std::string Visible(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += '^';
      out += static_cast<char>(c ^ 0x40);
    } else {
      out += ch;
    }
  }
  return out;
}

// Appends one line (timestamp + text) to the attached log; any failure stops the
// program with the run-time error.
void AppendLine(const std::string& text, bool createWhenMissing) {
  DosText t;
  int err = DosTextOpenAppend(t, AppMutable().logPath);
  if (err != kDosOk && createWhenMissing) err = DosTextCreate(t, AppMutable().logPath);
  DosCheck(err, AppMutable().logPath);
  // One write for the whole line, so that lines of other nodes never land inside it.
  DosCheck(DosTextWriteLine(t, LogTimestamp() + Visible(text)), AppMutable().logPath);
  DosCheck(DosTextClose(t), AppMutable().logPath);
}

bool Enabled() { return AppMutable().config.LogEnabled && AppMutable().logAttached; }

}  // namespace

// "> DD-Mon HH:MM:SS": 17 characters, local time, no year.
std::string LogTimestamp() {
  DosDateTime now;
  ClockNow(now);
  char buf[32];
  int month = now.month >= 1 && now.month <= 12 ? now.month - 1 : 0;
  std::snprintf(buf, sizeof buf, "> %02d-%s %02d:%02d:%02d", now.day % 100, kMonths[month],
                now.hour % 100, now.minute % 100, now.second % 100);
  return buf;
}

void LogLoad() {
  if (!AppMutable().config.LogEnabled) return;
  AppMutable().logPath = AppMutable().config.LogFile;
  AppMutable().logAttached = true;
  AppendLine(" " + Session().callerFirstName + " " + Session().callerLastName + " Loaded Tamlex", true);
}

void LogRecordOpened(const std::string& name) {
  if (Enabled()) AppendLine(" Tamlex Loads : " + name + "'s Record", false);
}

void LogFieldChange(const std::string& label, const std::string& oldText, const std::string& newText) {
  if (Enabled())
    AppendLine(" Field : " + label + " Changed From : \"" + oldText + "\"  To : \"" + newText + "\"",
               false);
}

void LogSaved() {
  if (Enabled()) AppendLine(" Changes to user SAVED", false);
}

// The save failed and the changes are lost; why says what the file answered.
void LogSaveFailed(const std::string& why) {
  if (Enabled()) AppendLine(" Changes to user NOT SAVED, the save failed : " + why, false);
}

void LogNotSaved() {
  if (Enabled()) AppendLine(" Tamlex has NOT saved changes", false);
}

void LogClose() {
  if (Enabled()) AppendLine(" Tamlex Closes Down", false);
}

// The caller's time ended the session (why says which limit); edits left
// unsaved in the editor are said as the exit dialog's "no" says them.
void LogTimedOut(const std::string& why, bool changesLost) {
  if (!Enabled()) return;
  AppendLine(" Session Timed Out : " + why, false);
  if (changesLost) LogNotSaved();
}

// The sysop ended the caller's session with the hang-up key.
void LogSysopHangup() {
  if (Enabled()) AppendLine(" Sysop Hung Up On Caller", false);
}

}  // namespace tamlex::app
