// DOS paths on a Linux file system: both separators, drive letters mapped
// through TAMLEX_DRIVE_<letter>, and each component found without regard to
// case. A leading backslash is the root of the current drive (C:); a leading
// slash is kept as a host absolute path, so that paths taken from the host's
// environment work as given.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/ascii.h"
#include "base/reset.h"
#include "platform/dos/dosfile.h"
#include "platform/dos/dosfile_detail.h"
#include "platform/dos/program.h"

using namespace tamlex::base;

namespace tamlex::platform::dos {

namespace {

// What the DOS file calls keep between calls.
struct DosFileState {
  std::string lastReason;  // why the last failed call failed
};
DosFileState gDosFiles;

// ASCII-only case-blind equality, as DOS compares names.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) {
      return false;
    }
  }
  return true;
}

// dir joined with name ("" is the current directory).
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// True when path exists; isDir tells whether it is a directory.
bool Exists(const std::string& path, bool& isDir) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  isDir = S_ISDIR(st.st_mode);
  return true;
}

// Finds name in dir: the exact spelling first, then the first case-blind match
// in sorted order (so the choice does not depend on directory order). With
// wantDir only directories count. Empty when nothing matches.
std::string FindEntry(const std::string& dir, const std::string& name, bool wantDir) {
  bool isDir = false;
  if (Exists(Join(dir, name), isDir) && (!wantDir || isDir)) return name;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return "";
  std::vector<std::string> matches;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (SameNameIgnoringCase(entry, name)) matches.push_back(entry);
  }
  closedir(d);
  std::sort(matches.begin(), matches.end());
  for (const std::string& m : matches) {
    if (Exists(Join(dir, m), isDir) && (!wantDir || isDir)) return m;
  }
  return "";
}

// The host directory of drive letter (empty when unmapped).
std::string DriveRoot(char letter) {
  std::string var = "TAMLEX_DRIVE_";
  var.push_back(UpperAscii(letter));
  return EnvGet(var);
}

}  // namespace

int DosFailErrno(int err, int fallback) {
  gDosFiles.lastReason = std::strerror(err);
  switch (err) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
      return kDosPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    default:
      return fallback;
  }
}

int DosFail(int code, const std::string& reason) {
  gDosFiles.lastReason = reason;
  return code;
}

// Reason text of the last failed operation.
const std::string& DosLastReason() { return gDosFiles.lastReason; }

// Turns a DOS path into a host path (see the file header for the rules).
int DosResolvePath(const std::string& dosPath, std::string& hostPath) {
  hostPath.clear();
  if (dosPath.empty()) return DosFail(kDosFileNotFound, std::strerror(ENOENT));
  std::string p = dosPath;
  std::string base;
  bool driveRooted = false;  // ".." stops at the root of a drive, as on DOS
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
    base = DriveRoot(p[0]);
    if (base.empty()) {
      std::string drive(1, UpperAscii(p[0]));
      return DosFail(kDosPathNotFound,
                     "drive " + drive + ": is not mapped (set TAMLEX_DRIVE_" + drive + ")");
    }
    p.erase(0, 2);
    driveRooted = true;
  } else if (p[0] == '\\') {
    base = DriveRoot('C');
    if (base.empty()) base = "/";
    driveRooted = true;
  } else if (p[0] == '/') {
    base = "/";
  }
  std::replace(p.begin(), p.end(), '\\', '/');

  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    if (slash == std::string::npos) slash = p.size();
    std::string part = p.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = slash + 1;
  }

  std::string path = base;
  std::vector<std::string> below;  // components under a drive root, for ".."
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    if (part == ".." && driveRooted) {
      if (!below.empty()) below.pop_back();
      path = base;
      for (const std::string& b : below) path = Join(path, b);
      continue;
    }
    if (part == "..") {
      path = Join(path, part);
      continue;
    }
    std::string found = FindEntry(path, part, !last);
    if (found.empty()) {
      if (!last) return DosFail(kDosPathNotFound, std::strerror(ENOENT));
      found = part;  // a file still to be created keeps the name as typed
    }
    path = Join(path, found);
    below.push_back(found);
  }
  if (path.empty()) path = ".";
  hostPath = path;
  return kDosOk;
}

namespace {
// Joins the module reset registry (base/reset.h).
const base::ResetJoin kResetJoin{base::ResetLayer::kDos, 2, [] { gDosFiles = DosFileState{}; }};
}  // namespace

}  // namespace tamlex::platform::dos
