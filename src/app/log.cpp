// The activity log: one CR LF line per event, each opened for appending and
// closed again, nothing at all when logging is off. Sysops read the log in a
// terminal, and names come from drop files and the user file: control bytes
// (0-31 and 127) in a text are written as caret pairs (^[, ^G, ^?) so that
// no text can move the cursor, retitle the window or ring the bell there, and
// so are the five C1 controls that are no CP437 letter (see Visible). Every
// line is one write to the end of the file as it stands, taken whole or not at
// all, so the nodes of a BBS can log at once and a full disk leaves no torn
// line.
#include <csignal>
#include <cstdio>

#include "app/app.h"
#include "door/console/console.h"
#include "door/console/watch.h"
#include "door/dropfile/session.h"
#include "editor/editor.h"
#include "platform/dos/dosfile.h"
#include "platform/dos/program.h"
#include "app/app_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::dropfile;
using namespace tamlex::console;

namespace tamlex::app {

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The text with each control byte as a caret and the letter 64 above it (DEL
// as ^?). Of the bytes 80h-9Fh, which a terminal taking 8-bit controls reads
// as C1 controls, the CP437 letters 80h-9Ah (C cedilla to U umlaut, as in
// names) are kept; 9Bh-9Fh (cent, pound, yen, peseta and florin signs, and as
// controls CSI, ST, OSC, PM and APC, the ones that begin or end a terminal
// command) are written as "M-" and the caret pair of the byte less 80h, as
// cat -v shows them. With ESC and those five never written as they are, no
// text in the log can complete a command on such a terminal.
std::string Visible(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += '^';
      out += static_cast<char>(c ^ 0x40);
    } else if (c >= 0x9B && c <= 0x9F) {
      out += "M-^";
      out += static_cast<char>((c & 0x7F) ^ 0x40);
    } else {
      out += ch;
    }
  }
  return out;
}

// Appends one line (timestamp + text) to the attached log, whole or not at
// all; the error of the open, write or close, or 0.
int TryAppendLine(const std::string& text, bool createWhenMissing) {
  DosText t;
  int err = DosTextOpenAppend(t, AppMutable().logPath);
  if (err != kDosOk && createWhenMissing) err = DosTextCreate(t, AppMutable().logPath);
  if (err != kDosOk) return err;
  // One write for the whole line, under the lock every node takes, so that
  // lines of other nodes never land inside it; a short one is taken back.
  err = DosTextAppendLineWhole(t, LogTimestamp() + Visible(text));
  const int closed = DosTextClose(t);
  return err != kDosOk ? err : closed;
}

// Appends one line; any failure stops the program with the run-time error.
void AppendLine(const std::string& text, bool createWhenMissing) {
  DosCheck(TryAppendLine(text, createWhenMissing), AppMutable().logPath);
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

// A new password was saved; its text never reaches the log.
void LogPasswordChanged() {
  if (Enabled()) AppendLine(" Field : Password Changed", false);
}

// The record is on disk when this line is written: when the line cannot be,
// both screens and the last words say that the changes were saved and only the
// log missed them, before the run-time error stops the program.
void LogSaved() {
  if (!Enabled()) return;
  const int err = TryAppendLine(" Changes to user SAVED", false);
  if (err == kDosOk) return;
  constexpr int kLeft = 12, kRight = 68;
  editor::DrawBox(kLeft, 10, kRight, 15, 10, false);
  editor::DrawBox(kLeft, 10, kRight, 15, 10, true);
  ConsoleSetColours(14, 0);
  editor::CentredLine(kLeft, kRight, 11, "The changes ARE SAVED in the user file");
  ConsoleSetColours(11, 0);
  editor::CentredLine(kLeft, kRight, 12, "but the activity log could not be written");
  ConsoleSetColours(14, 0);
  editor::CentredLine(kLeft, kRight, 14, "Press ANY key");
  ProgramAddLastWords("Tamlex: the changes to the user were SAVED in the user file; only the activity log "
                      "line that says so could not be written");
  WatchSetTimeOutExitCode(err);  // the caller's time running out here is still this error
  ConsoleReadKey();
  RunTimeError(err, AppMutable().logPath);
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

namespace {
// A session that ends with a record open whose edits were not saved (or in a
// field editor, whose text is in no field yet) says so before its closing line.
void LogUnsavedEdits() {
  const editor::EditorState& e = editor::Editor();
  if ((e.changed || e.fieldOpen) && !e.done) LogNotSaved();
}
}  // namespace

// The caller's time ended the session; why says which limit.
void LogTimedOut(const std::string& why) {
  if (!Enabled()) return;
  LogUnsavedEdits();
  AppendLine(" Session Timed Out : " + why, false);
}

// The sysop ended the caller's session with the hang-up key.
void LogSysopHangup() {
  if (!Enabled()) return;
  LogUnsavedEdits();
  AppendLine(" Sysop Hung Up On Caller", false);
}

// The caller's line was lost: the caller hung up, or the BBS ended the door
// with a hang-up or termination signal. A local session has no line: its
// terminal closed or a signal ended it.
void LogCarrierDropped() {
  if (!Enabled()) return;
  LogUnsavedEdits();
  const bool hup = ProgramHangupSignalled(SIGHUP), term = ProgramHangupSignalled(SIGTERM);
  const std::string by = hup && term ? " (SIGHUP and SIGTERM)" : hup ? " (SIGHUP)" : term ? " (SIGTERM)" : "";
  AppendLine((Session().localMode ? " Local Session Ended" : " Carrier Dropped") + by + ", returning to BBS",
             false);
}

}  // namespace tamlex::app
