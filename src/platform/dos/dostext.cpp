// Text files read line by line (CR LF or LF; a Ctrl-Z ends the text as on DOS)
// and written with CR LF; the existence test; the run-time error stop.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/visible.h"
#include "platform/dos/dosfile.h"
#include "platform/dos/dosfile_detail.h"
#include "platform/dos/program.h"

namespace tamlex::platform::dos {

namespace {

constexpr size_t kChunk = 4096;
constexpr char kCtrlZ = '\x1a';

// Opens a text file for writing: created (or emptied), or an existing one
// opened for appending.
int OpenForWriting(DosText& t, const std::string& name, bool create) {
  DosTextClose(t);
  t = DosText{};
  int err = create ? DosCreate(t.file, name) : DosOpen(t.file, name, DosMode::kAppend);
  if (err != kDosOk) return err;
  t.forWriting = true;
  return kDosOk;
}

// Reads the next chunk of the file into the buffer; false at the end.
bool FillBuffer(DosText& t, int& err) {
  err = kDosOk;
  if (t.eof) return false;
  t.readBuf.erase(0, t.readPos);
  t.readPos = 0;
  char chunk[kChunk];
  size_t got = 0;
  err = DosRead(t.file, chunk, sizeof chunk, got);
  if (err != kDosOk || got == 0) {
    t.eof = true;
    return false;
  }
  std::string piece(chunk, got);
  size_t z = piece.find(kCtrlZ);
  if (z != std::string::npos) {
    piece.resize(z);
    t.eof = true;
  }
  t.readBuf += piece;
  return true;
}

// A short human text for errors that carry no system reason.
const char* ReasonForCode(int code) {
  switch (code) {
    case kDosFileNotFound:
      return "file not found";
    case kDosPathNotFound:
      return "path not found";
    case kDosAccessDenied:
      return "access denied";
    case kDosDiskReadError:
      return "read error";
    case kDosDiskWriteError:
      return "write error";
    case kDosFileNotOpen:
      return "file not open";
    default:
      return "error";
  }
}

}  // namespace

// Opens an existing text file for reading.
int DosTextOpenRead(DosText& t, const std::string& name) {
  DosTextClose(t);
  t = DosText{};
  return DosOpen(t.file, name, DosMode::kRead);
}

// Opens an existing text file for appending.
int DosTextOpenAppend(DosText& t, const std::string& name) { return OpenForWriting(t, name, false); }

// Creates (or empties) a text file for writing.
int DosTextCreate(DosText& t, const std::string& name) { return OpenForWriting(t, name, true); }

// Reads one line without its line end; at the end an empty line and atEof.
int DosTextReadLine(DosText& t, std::string& line, bool& atEof) {
  line.clear();
  atEof = false;
  if (!DosIsOpen(t.file)) return DosFail(kDosFileNotOpen, "file not open");
  if (t.forWriting) return DosFail(kDosFileNotOpenForInput, "file not open for input");
  for (;;) {
    size_t nl = t.readBuf.find('\n', t.readPos);
    if (nl != std::string::npos) {
      line.assign(t.readBuf, t.readPos, nl - t.readPos);
      t.readPos = nl + 1;
      break;
    }
    int err = kDosOk;
    if (!FillBuffer(t, err)) {
      if (err != kDosOk) return err;
      line.assign(t.readBuf, t.readPos, std::string::npos);
      t.readPos = t.readBuf.size();
      atEof = line.empty();
      return kDosOk;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return kDosOk;
}

// Writes s as it is.
int DosTextWrite(DosText& t, const std::string& s) {
  if (!DosIsOpen(t.file)) return DosFail(kDosFileNotOpen, "file not open");
  if (!t.forWriting) return DosFail(kDosFileNotOpenForOutput, "file not open for output");
  return DosBlockWrite(t.file, s.data(), s.size());
}

// Writes s and CR LF.
int DosTextWriteLine(DosText& t, const std::string& s) { return DosTextWrite(t, s + "\r\n"); }

// Appends s and CR LF whole or not at all.
int DosTextAppendLineWhole(DosText& t, const std::string& s) {
  if (!DosIsOpen(t.file)) return DosFail(kDosFileNotOpen, "file not open");
  if (!t.forWriting) return DosFail(kDosFileNotOpenForOutput, "file not open for output");
  const std::string line = s + "\r\n";
  return DosAppendWhole(t.file, line.data(), line.size());
}

// Closes the text file (closing one that is not open does nothing).
int DosTextClose(DosText& t) {
  if (!DosIsOpen(t.file)) return kDosOk;
  int err = DosClose(t.file);
  t.readBuf.clear();
  t.readPos = 0;
  t.eof = false;
  t.forWriting = false;
  return err;
}

// True when name opens for reading as a file.
bool DosFileExists(const std::string& name) {
  DosFile f;
  if (DosOpen(f, name, DosMode::kRead) != kDosOk) return false;
  DosClose(f);
  return true;
}

// Ends the program with run-time error code after the end-of-program chain.
// The two lines are also the last words, so that a sysop's terminal of its own
// shows them after it is given back; a stream that is that terminal is not
// written again.
void RunTimeError(int code, const std::string& fileName) {
  std::string reason = DosLastReason();
  if (reason.empty()) reason = ReasonForCode(code);
  const std::string report = "Runtime error " + std::to_string(code);
  // The file's name may come from a file (Tamlex.CFG): shown with its control
  // bytes made visible.
  const std::string detail = base::TerminalSafeText("tamlex: " + fileName + ": " + reason);
  ProgramAddLastWords(report);
  ProgramAddLastWords(detail);
  ProgramRunExitChain();
  std::FILE* console = ProgramStdoutReserved() ? stderr : stdout;
  if (!ProgramIsSysopTerminal(fileno(console))) {
    std::fprintf(console, "%s\n", report.c_str());
    std::fflush(console);
  }
  if (!ProgramIsSysopTerminal(STDERR_FILENO)) std::fprintf(stderr, "%s\n", detail.c_str());
  ProgramExit(code);
}

// Stops with the run-time error when err is not 0.
void DosCheck(int err, const std::string& fileName) {
  if (err != kDosOk) RunTimeError(err, fileName);
}

}  // namespace tamlex::platform::dos
