// Untyped record files: open, create, seek, exact and partial block transfers,
// positional transfers, range locks, flush and close, with DOS error numbers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dosfile.h"
#include "platform/dos/dosfile_detail.h"

namespace tamlex::platform::dos {

namespace {

constexpr const char* kReadPastEnd = "read past end of file";
constexpr const char* kNotOpen = "file not open";

// Resolves name and opens it with flags; a directory cannot be opened as a file.
int OpenResolved(DosFile& f, const std::string& name, int flags) {
  if (DosIsOpen(f)) DosClose(f);
  std::string host;
  int err = DosResolvePath(name, host);
  if (err != kDosOk) return err;
  int fd = open(host.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return DosFailErrno(errno, kDosFileNotFound);
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return DosFailErrno(EISDIR, kDosAccessDenied);
  }
  f.fd = fd;
  f.name = name;
  f.hostPath = host;
  return kDosOk;
}

// Reads up to count bytes at the file position (pos < 0) or at pos, retrying
// interrupted and partial reads until the end of the file.
int ReadSome(DosFile& f, int64_t pos, void* buf, size_t count, size_t& got) {
  got = 0;
  if (!DosIsOpen(f)) return DosFail(kDosFileNotOpen, kNotOpen);
  auto* p = static_cast<uint8_t*>(buf);
  while (got < count) {
    ssize_t n = pos < 0 ? read(f.fd, p + got, count - got)
                        : pread(f.fd, p + got, count - got, static_cast<off_t>(pos) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DosFailErrno(errno, kDosDiskReadError);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return kDosOk;
}

// Writes all count bytes at the file position (pos < 0) or at pos.
int WriteAll(DosFile& f, int64_t pos, const void* buf, size_t count) {
  if (!DosIsOpen(f)) return DosFail(kDosFileNotOpen, kNotOpen);
  const auto* p = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  while (done < count) {
    ssize_t n = pos < 0 ? write(f.fd, p + done, count - done)
                        : pwrite(f.fd, p + done, count - done, static_cast<off_t>(pos) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DosFailErrno(errno, kDosDiskWriteError);
    if (n == 0) return DosFailErrno(ENOSPC, kDosDiskWriteError);
    done += static_cast<size_t>(n);
  }
  return kDosOk;
}

// Sets or clears a write lock on a byte range, waiting for it.
int LockOp(DosFile& f, short type, uint64_t pos, uint64_t len);

}  // namespace

// Appends the bytes at the end of the file whole, or not at all: under a write
// lock on the whole file (which every appender of this program takes) the end
// is noted, and a write that stops short (a full disk, a file-size limit) has
// its fragment cut off again, so that no line is left without its end and the
// next one glued to it.
int DosAppendWhole(DosFile& f, const void* buf, size_t count) {
  if (!DosIsOpen(f)) return DosFail(kDosFileNotOpen, kNotOpen);
  int err = LockOp(f, F_WRLCK, 0, 0);
  if (err != kDosOk) return err;
  struct stat st {};
  if (fstat(f.fd, &st) != 0) {
    err = DosFailErrno(errno, kDosDiskWriteError);
  } else {
    err = WriteAll(f, -1, buf, count);
    if (err != kDosOk) {
      // The fragment goes; the write's reason stays the one reported.
      const int cut = ftruncate(f.fd, st.st_size);
      (void)cut;
    }
  }
  LockOp(f, F_UNLCK, 0, 0);
  return err;
}

namespace {

// Sets or clears a write lock on a byte range, waiting for it.
int LockOp(DosFile& f, short type, uint64_t pos, uint64_t len) {
  if (!DosIsOpen(f)) return DosFail(kDosFileNotOpen, kNotOpen);
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(pos);
  fl.l_len = static_cast<off_t>(len);
  while (fcntl(f.fd, F_SETLKW, &fl) != 0) {
    if (errno != EINTR) return DosFailErrno(errno == EBADF ? EACCES : errno, kDosAccessDenied);
  }
  return kDosOk;
}

}  // namespace

// Opens an existing file.
int DosOpen(DosFile& f, const std::string& name, DosMode mode) {
  int flags = O_RDWR;
  if (mode == DosMode::kRead) flags = O_RDONLY;
  if (mode == DosMode::kWrite) flags = O_WRONLY;
  if (mode == DosMode::kAppend) flags = O_WRONLY | O_APPEND;
  return OpenResolved(f, name, flags);
}

// Creates a file or empties an existing one; open for reading and writing.
int DosCreate(DosFile& f, const std::string& name) {
  return OpenResolved(f, name, O_RDWR | O_CREAT | O_TRUNC);
}

// Moves the file position to pos (beyond the end is allowed, as on DOS).
int DosSeek(DosFile& f, uint64_t pos) {
  if (!DosIsOpen(f)) return DosFail(kDosFileNotOpen, kNotOpen);
  if (lseek(f.fd, static_cast<off_t>(pos), SEEK_SET) < 0) return DosFailErrno(errno, kDosDiskReadError);
  return kDosOk;
}

// The file's size in bytes.
int DosFileSize(DosFile& f, uint64_t& size) {
  size = 0;
  if (!DosIsOpen(f)) return DosFail(kDosFileNotOpen, kNotOpen);
  struct stat st {};
  if (fstat(f.fd, &st) != 0) return DosFailErrno(errno, kDosDiskReadError);
  size = static_cast<uint64_t>(st.st_size);
  return kDosOk;
}

// The current file position.
int DosFilePos(DosFile& f, uint64_t& pos) {
  pos = 0;
  if (!DosIsOpen(f)) return DosFail(kDosFileNotOpen, kNotOpen);
  off_t p = lseek(f.fd, 0, SEEK_CUR);
  if (p < 0) return DosFailErrno(errno, kDosDiskReadError);
  pos = static_cast<uint64_t>(p);
  return kDosOk;
}

// Reads exactly count bytes; a short file is a read error.
int DosBlockRead(DosFile& f, void* buf, size_t count) {
  size_t got = 0;
  int err = ReadSome(f, -1, buf, count, got);
  if (err != kDosOk) return err;
  return got == count ? kDosOk : DosFail(kDosDiskReadError, kReadPastEnd);
}

// Reads at most count bytes.
int DosRead(DosFile& f, void* buf, size_t count, size_t& got) { return ReadSome(f, -1, buf, count, got); }

// Writes count bytes at the file position.
int DosBlockWrite(DosFile& f, const void* buf, size_t count) { return WriteAll(f, -1, buf, count); }

// Reads exactly count bytes at pos; the file position stays.
int DosReadAt(DosFile& f, uint64_t pos, void* buf, size_t count) {
  size_t got = 0;
  int err = ReadSome(f, static_cast<int64_t>(pos), buf, count, got);
  if (err != kDosOk) return err;
  return got == count ? kDosOk : DosFail(kDosDiskReadError, kReadPastEnd);
}

// Writes count bytes at pos; the file position stays.
int DosWriteAt(DosFile& f, uint64_t pos, const void* buf, size_t count) {
  return WriteAll(f, static_cast<int64_t>(pos), buf, count);
}

// Write lock on [pos, pos + len); len 0 reaches past any end, as with fcntl.
int DosLockRange(DosFile& f, uint64_t pos, uint64_t len) { return LockOp(f, F_WRLCK, pos, len); }

// Releases a lock taken by DosLockRange.
int DosUnlockRange(DosFile& f, uint64_t pos, uint64_t len) { return LockOp(f, F_UNLCK, pos, len); }

// Makes the written data durable; descriptors that cannot sync are left be.
int DosFlush(DosFile& f) {
  if (!DosIsOpen(f)) return DosFail(kDosFileNotOpen, kNotOpen);
  if (fdatasync(f.fd) != 0 && errno != EINVAL && errno != EROFS) {
    return DosFailErrno(errno, kDosDiskWriteError);
  }
  return kDosOk;
}

// Closes the file.
int DosClose(DosFile& f) {
  if (!DosIsOpen(f)) return DosFail(kDosFileNotOpen, kNotOpen);
  int r = close(f.fd);
  f.fd = -1;
  if (r != 0 && errno != EINTR) return DosFailErrno(errno, kDosDiskWriteError);
  return kDosOk;
}

bool DosIsOpen(const DosFile& f) { return f.fd >= 0; }

}  // namespace tamlex::platform::dos
