// Files with DOS semantics: case-blind path lookup, drive letters, record files
// with seek and block transfer, text files read by line and appended with CR LF.
// Every operation returns 0 or a DOS/Turbo-style error number; the caller decides
// whether that ends the program (RunTimeError).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tamlex::platform::dos {

// Error numbers as the DOS run-time reports them.
enum DosError : int {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosDiskReadError = 100,   // also: read past the end of the file
  kDosDiskWriteError = 101,
  kDosFileNotOpen = 103,
  kDosFileNotOpenForInput = 104,
  kDosFileNotOpenForOutput = 105,
};

// Turns a DOS path ("C:\BBS\users.bbs", "..\x", "data/Screen.dat") into a path on
// this machine. Both separators are accepted; each component is matched against
// the directory on disk without regard to case. A drive letter X: is mapped through
// the environment variable TAMLEX_DRIVE_X (an absolute host directory); an
// unmapped drive gives kDosPathNotFound. When the last component does not exist the
// result still names it (as typed) so that it can be created; a missing directory
// on the way gives kDosPathNotFound.
int DosResolvePath(const std::string& dosPath, std::string& hostPath);

// The reason text of the last failed operation (strerror of the system call), for
// the line on standard error that goes with a run-time error.
const std::string& DosLastReason();

// kAppend: write-only, every write goes to the end of the file as it stands at
// that moment, so several programs appending at once never overwrite each other.
enum class DosMode { kRead, kReadWrite, kWrite, kAppend };

// An untyped record file with a record size of 1: positions are byte offsets.
struct DosFile {
  int fd = -1;
  std::string name;      // the DOS name it was opened by
  std::string hostPath;  // what that name resolved to
};

int DosOpen(DosFile& f, const std::string& name, DosMode mode);  // existing file only
int DosCreate(DosFile& f, const std::string& name);             // create or truncate, read/write
int DosSeek(DosFile& f, uint64_t pos);
int DosFileSize(DosFile& f, uint64_t& size);
int DosFilePos(DosFile& f, uint64_t& pos);
// Reads exactly count bytes; fewer (end of file) gives kDosDiskReadError.
int DosBlockRead(DosFile& f, void* buf, size_t count);
// Reads at most count bytes; got receives how many.
int DosRead(DosFile& f, void* buf, size_t count, size_t& got);
int DosBlockWrite(DosFile& f, const void* buf, size_t count);
// Appends count bytes at the end whole or not at all: under a write lock on the
// whole file, and a write that stops short is cut back off.
int DosAppendWhole(DosFile& f, const void* buf, size_t count);
// Positional transfers that leave the file position alone.
int DosReadAt(DosFile& f, uint64_t pos, void* buf, size_t count);  // exact, like DosBlockRead
int DosWriteAt(DosFile& f, uint64_t pos, const void* buf, size_t count);
// Advisory write lock on a byte range (blocks until granted) and its release.
int DosLockRange(DosFile& f, uint64_t pos, uint64_t len);
int DosUnlockRange(DosFile& f, uint64_t pos, uint64_t len);
int DosFlush(DosFile& f);  // data reaches the disk (fdatasync)
int DosClose(DosFile& f);
bool DosIsOpen(const DosFile& f);

// A text file: lines ended by CR LF or LF when read; CR LF when written.
struct DosText {
  DosFile file;
  bool forWriting = false;
  std::string readBuf;
  size_t readPos = 0;
  bool eof = false;
};

int DosTextOpenRead(DosText& t, const std::string& name);
int DosTextOpenAppend(DosText& t, const std::string& name);  // existing file only, DosMode::kAppend
int DosTextCreate(DosText& t, const std::string& name);      // create or truncate
// Reads one line without its line end. At the end of the file the line is empty
// and atEof is true (that is not an error).
int DosTextReadLine(DosText& t, std::string& line, bool& atEof);
int DosTextWrite(DosText& t, const std::string& s);
int DosTextWriteLine(DosText& t, const std::string& s);  // s + CR LF
// s + CR LF appended whole or not at all (DosAppendWhole).
int DosTextAppendLineWhole(DosText& t, const std::string& s);
int DosTextClose(DosText& t);

// True when the file can be opened for reading (it is closed again at once).
bool DosFileExists(const std::string& name);

// The run-time error stop: runs the end-of-program chain, prints "Runtime error N"
// on the console and "tamlex: FILE: REASON" on standard error, and exits with N.
[[noreturn]] void RunTimeError(int code, const std::string& fileName);
// Stops with the run-time error when err is not 0; returns otherwise.
void DosCheck(int err, const std::string& fileName);

}  // namespace tamlex::platform::dos
