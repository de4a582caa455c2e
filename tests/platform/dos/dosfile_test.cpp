// DOS files on a temporary directory: path resolution, record transfers, text
// files and their line ends.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/dosfile.h"
#include "platform/dos/program.h"
#include "support/test_support.h"

using namespace tamlex::platform::dos;

namespace {

namespace fs = std::filesystem;

// Runs DOS-style file and text calls against real files in a private temporary directory. The
// fixture builds a small mixed-case tree, makes it the current directory and maps drive C to it,
// so a drive name, a relative name and a host path can all reach the same file. Tests act through
// the Dos calls, then mostly read the raw bytes back with Get, which shows what reached the disk
// without relying on the code under test. Handles are closed before those checks.
class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/tamlex-dosfile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ + "/Bbs/Ra");
    Put("Bbs/Ra/USERS.BBS", "0123456789");
    Put("Bbs/door.sys", "COM1:\r\n");
    oldCwd_ = fs::current_path();
    fs::current_path(root_);
    EnvOverride("TAMLEX_DRIVE_C", root_);
  }
  void TearDown() override {
    // Leave the tree before deleting it: with its current directory gone, the process would make
    // the next SetUp fail when it asks for fs::current_path().
    fs::current_path(oldCwd_);
    fs::remove_all(root_);
  }
  void Put(const std::string& rel, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file when
    // Put returns. The directory part of rel must already exist, because ofstream creates only the
    // file.
    std::ofstream(root_ + "/" + rel, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& rel) {
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    // A missing file gives an empty string here, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string root_;
  fs::path oldCwd_;
};

TEST_F(DosFileTest, ResolvesCaseBlindWithBothSeparatorsAndDrives) {
  struct Case {
    std::string dos;
    int err;
    std::string host;  // relative to root_ unless it starts with '/'
  };
  // D is mapped one level below C's root. In the row with three ".." parts, the first goes from Ra
  // back to Bbs and the other two must stay there; climbing further would reach root_, which holds
  // no door.sys.
  EnvOverride("TAMLEX_DRIVE_D", root_ + "/Bbs");
  const Case cases[] = {
      {"C:\\BBS\\RA\\users.bbs", kDosOk, "Bbs/Ra/USERS.BBS"},
      {"c:/bbs/ra/Users.Bbs", kDosOk, "Bbs/Ra/USERS.BBS"},
      {"\\bbs\\DOOR.SYS", kDosOk, "Bbs/door.sys"},
      {"D:DOOR.SYS", kDosOk, "Bbs/door.sys"},
      {"d:\\ra\\..\\..\\..\\door.sys", kDosOk, "Bbs/door.sys"},  // ".." stops at the drive root
      {"bbs\\ra/USERS.bbs", kDosOk, "bbs/ra/USERS.bbs"},          // relative: see below
      {"C:\\BBS\\RA\\NEW.LOG", kDosOk, "Bbs/Ra/NEW.LOG"},       // missing file keeps its name
      {"C:\\BBS\\NOPE\\USERS.BBS", kDosPathNotFound, ""},
      {"C:\\BBS\\DOOR.SYS\\X", kDosPathNotFound, ""},  // a file is not a directory
      {"E:\\USERS.BBS", kDosPathNotFound, ""},
      {"", kDosFileNotFound, ""},
  };
  for (const Case& c : cases) {
    std::string host;
    EXPECT_EQ(DosResolvePath(c.dos, host), c.err) << c.dos;
    if (c.err != kDosOk) continue;
    // rfind with position 0 is a prefix test. It picks out the relative row, whose result is
    // compared by file identity because its spelling may differ from the name on disk.
    if (c.dos.rfind("bbs\\", 0) == 0) {
      EXPECT_EQ(fs::equivalent(host, root_ + "/Bbs/Ra/USERS.BBS"), true) << c.dos << " -> " << host;
    } else {
      // weakly_canonical accepts a path whose last part does not exist, which the NEW.LOG row
      // needs. The comparison is case-sensitive, so the resolver has to return the names as they
      // are on disk.
      EXPECT_EQ(fs::weakly_canonical(host), fs::weakly_canonical(root_ + "/" + c.host)) << c.dos;
    }
  }
}

TEST_F(DosFileTest, RootWithoutDriveMappingIsHostRoot) {
  EnvOverride("TAMLEX_DRIVE_C", "");
  std::string host;
  // substr(1) drops the leading '/', so a root_ of /tmp/x gives "\tmp/x\BBS\DOOR.SYS", a
  // drive-less name with both separators.
  ASSERT_EQ(DosResolvePath("\\" + root_.substr(1) + "\\BBS\\DOOR.SYS", host), kDosOk);
  EXPECT_EQ(host, root_ + "/Bbs/door.sys");
  ASSERT_EQ(DosResolvePath(root_ + "/bbs/door.SYS", host), kDosOk);  // host absolute path
  EXPECT_EQ(host, root_ + "/Bbs/door.sys");
}

TEST_F(DosFileTest, OpenErrors) {
  struct Case {
    std::string name;
    int err;
  };
  const Case cases[] = {
      {"C:\\BBS\\RA\\MISSING.BBS", kDosFileNotFound},
      {"C:\\BBS\\MISSING\\USERS.BBS", kDosPathNotFound},
      {"Z:\\USERS.BBS", kDosPathNotFound},
      {"C:\\BBS", kDosAccessDenied},  // a directory
  };
  for (const Case& c : cases) {
    DosFile f;
    EXPECT_EQ(DosOpen(f, c.name, DosMode::kRead), c.err) << c.name;
    EXPECT_FALSE(DosIsOpen(f));
    // This holds for "C:\BBS" too: a directory does not count as an existing file.
    EXPECT_FALSE(DosFileExists(c.name));
    EXPECT_FALSE(DosLastReason().empty());
  }
  EXPECT_TRUE(DosFileExists("c:\\bbs\\ra\\users.bbs"));
  // Root ignores the permission bits, so the read-only file would open for writing and the check
  // would fail.
  if (geteuid() != 0) {
    chmod((root_ + "/Bbs/Ra/USERS.BBS").c_str(), 0444);
    DosFile f;
    EXPECT_EQ(DosOpen(f, "C:\\BBS\\RA\\USERS.BBS", DosMode::kReadWrite), kDosAccessDenied);
    EXPECT_EQ(DosLastReason(), "Permission denied");
  }
}

TEST_F(DosFileTest, RecordTransfersAndReadPastEnd) {
  DosFile f;
  ASSERT_EQ(DosOpen(f, "C:\\BBS\\RA\\USERS.BBS", DosMode::kReadWrite), kDosOk);
  uint64_t size = 0;
  ASSERT_EQ(DosFileSize(f, size), kDosOk);
  EXPECT_EQ(size, 10u);
  char buf[8] = {};
  ASSERT_EQ(DosSeek(f, 3), kDosOk);
  ASSERT_EQ(DosBlockRead(f, buf, 4), kDosOk);
  EXPECT_EQ(std::string(buf, 4), "3456");
  uint64_t pos = 0;
  ASSERT_EQ(DosFilePos(f, pos), kDosOk);
  EXPECT_EQ(pos, 7u);
  // Seek to 3 plus 4 bytes read leaves the position at 7, with bytes 7 to 9 remaining. A block
  // read is all or nothing, while DosRead below succeeds with a short count: from 8 it gets 2
  // bytes.
  EXPECT_EQ(DosBlockRead(f, buf, 4), kDosDiskReadError);  // only 3 bytes left
  EXPECT_EQ(DosLastReason(), "read past end of file");
  size_t got = 0;
  ASSERT_EQ(DosSeek(f, 8), kDosOk);
  ASSERT_EQ(DosRead(f, buf, 8, got), kDosOk);
  EXPECT_EQ(got, 2u);

  ASSERT_EQ(DosSeek(f, 2), kDosOk);
  ASSERT_EQ(DosBlockWrite(f, "ab", 2), kDosOk);
  // The content goes from "0123456789" to "01ab456789" with the write at 2, then to "01ab45678XY"
  // here, 11 bytes long.
  ASSERT_EQ(DosWriteAt(f, 9, "XY", 2), kDosOk);  // grows the file
  ASSERT_EQ(DosReadAt(f, 1, buf, 3), kDosOk);
  EXPECT_EQ(std::string(buf, 3), "1ab");
  // Offset 10 holds the last byte, so a 2-byte read there runs one byte past the end and fails as
  // a whole.
  EXPECT_EQ(DosReadAt(f, 10, buf, 2), kDosDiskReadError);
  ASSERT_EQ(DosFilePos(f, pos), kDosOk);
  EXPECT_EQ(pos, 4u);  // positional transfers leave the position alone
  ASSERT_EQ(DosLockRange(f, 0, 4), kDosOk);
  ASSERT_EQ(DosUnlockRange(f, 0, 4), kDosOk);
  ASSERT_EQ(DosFlush(f), kDosOk);
  ASSERT_EQ(DosClose(f), kDosOk);
  EXPECT_EQ(Get("Bbs/Ra/USERS.BBS"), "01ab45678XY");
}

TEST_F(DosFileTest, ClosedFileGives103) {
  // A DosFile that was never opened must be refused by each call below, DosClose included, with
  // the same code.
  DosFile f;
  char b = 0;
  size_t got = 0;
  EXPECT_EQ(DosSeek(f, 0), kDosFileNotOpen);
  EXPECT_EQ(DosBlockRead(f, &b, 1), kDosFileNotOpen);
  EXPECT_EQ(DosRead(f, &b, 1, got), kDosFileNotOpen);
  EXPECT_EQ(DosBlockWrite(f, &b, 1), kDosFileNotOpen);
  EXPECT_EQ(DosLockRange(f, 0, 1), kDosFileNotOpen);
  EXPECT_EQ(DosClose(f), kDosFileNotOpen);
}

TEST_F(DosFileTest, LockOnReadOnlyFileIsRefused) {
  DosFile f;
  ASSERT_EQ(DosOpen(f, "C:\\BBS\\RA\\USERS.BBS", DosMode::kRead), kDosOk);
  // A lock needs a handle open for writing; the same call succeeds on the kReadWrite handle in
  // RecordTransfersAndReadPastEnd.
  EXPECT_EQ(DosLockRange(f, 0, 10), kDosAccessDenied);
  DosClose(f);
}

TEST_F(DosFileTest, CreateTruncatesAndReopens) {
  DosFile f;
  ASSERT_EQ(DosCreate(f, "c:\\bbs\\ra\\users.bbs"), kDosOk);  // finds the existing name
  ASSERT_EQ(DosBlockWrite(f, "new", 3), kDosOk);
  ASSERT_EQ(DosCreate(f, "C:\\BBS\\Fresh.Dat"), kDosOk);  // closes the first file
  DosClose(f);
  // Without truncation the old tail would remain and this would read "new3456789".
  EXPECT_EQ(Get("Bbs/Ra/USERS.BBS"), "new");
  EXPECT_TRUE(fs::exists(root_ + "/Bbs/Fresh.Dat"));
}

// Reads every line of rel until the end mark.
std::vector<std::string> ReadAll(const std::string& name, std::vector<bool>* eofs = nullptr) {
  DosText t;
  std::vector<std::string> lines;
  // Failures come back as a marker line, so the caller's comparison fails and prints what went
  // wrong.
  if (DosTextOpenRead(t, name) != kDosOk) return {"<open failed>"};
  // The cap turns a reader that never reports the end into a mismatch instead of a hang. A test
  // text must therefore need no more than 100 reads, the end-of-file line included.
  for (int guard = 0; guard < 100; ++guard) {
    std::string line;
    bool atEof = false;
    if (DosTextReadLine(t, line, atEof) != kDosOk) return {"<read failed>"};
    // Stored before the end check, so the empty end-of-file line is part of the result.
    lines.push_back(line);
    if (eofs) eofs->push_back(atEof);
    if (atEof) break;
  }
  DosTextClose(t);
  return lines;
}

TEST_F(DosFileTest, TextLinesWithEitherLineEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;  // the last is the empty end-of-file line
  };
  const Case cases[] = {
      {"crlf", "one\r\ntwo\r\n", {"one", "two", ""}},
      {"lf", "one\ntwo\n", {"one", "two", ""}},
      {"no final line end", "one\r\ntwo", {"one", "two", ""}},
      {"blank lines kept", "a\r\n\r\n\nb\n", {"a", "", "", "b", ""}},
      {"empty file", "", {""}},
      {"lone CR stays in the line", "a\rb\n", {"a\rb", ""}},
      {"ctrl-z ends the text", "a\r\nb\x1a" "garbage\r\n", {"a", "b", ""}},
      {"long line", std::string(10000, 'L') + "\n", {std::string(10000, 'L'), ""}},
  };
  for (const Case& c : cases) {
    Put("t.txt", c.bytes);
    std::vector<bool> eofs;
    // The upper-case relative name has to find t.txt in the current directory, which SetUp made
    // root_.
    EXPECT_EQ(ReadAll("T.TXT", &eofs), c.lines) << c.name;
    // Writing the bound as i + 1 keeps it from wrapping when eofs is empty after a failed open.
    // The last flag is left out because it is the one that may be true.
    for (size_t i = 0; i + 1 < eofs.size(); ++i) EXPECT_FALSE(eofs[i]) << c.name << " line " << i;
  }
}

TEST_F(DosFileTest, ReadingPastTheEndKeepsGivingEmptyEofLines) {
  Put("t.txt", "x\n");
  DosText t;
  ASSERT_EQ(DosTextOpenRead(t, "t.txt"), kDosOk);
  std::string line;
  bool atEof = false;
  ASSERT_EQ(DosTextReadLine(t, line, atEof), kDosOk);
  for (int i = 0; i < 2; ++i) {
    // A value that must disappear: it shows that the call clears line at the end of the file and
    // does not just leave it alone.
    line = "stale";
    ASSERT_EQ(DosTextReadLine(t, line, atEof), kDosOk);
    EXPECT_EQ(line, "");
    EXPECT_TRUE(atEof);
  }
  // The text is open, only in the wrong direction, so the code differs from the one for a file
  // that is not open.
  EXPECT_EQ(DosTextWrite(t, "no"), kDosFileNotOpenForOutput);
  DosTextClose(t);
}

TEST_F(DosFileTest, AppendAddsCrLfLines) {
  DosText t;
  EXPECT_EQ(DosTextOpenAppend(t, "C:\\BBS\\TAMLEX.LOG"), kDosFileNotFound);  // existing only
  Put("Bbs/Tamlex.log", "first\r\n");
  ASSERT_EQ(DosTextOpenAppend(t, "C:\\BBS\\TAMLEX.LOG"), kDosOk);
  // DosTextWrite adds no line end, so this joins the next call into "part second"; the empty
  // DosTextWriteLine then adds a bare CR LF.
  ASSERT_EQ(DosTextWrite(t, "part "), kDosOk);
  ASSERT_EQ(DosTextWriteLine(t, "second"), kDosOk);
  ASSERT_EQ(DosTextWriteLine(t, ""), kDosOk);
  std::string line;
  bool atEof = false;
  EXPECT_EQ(DosTextReadLine(t, line, atEof), kDosFileNotOpenForInput);
  ASSERT_EQ(DosTextClose(t), kDosOk);
  EXPECT_EQ(Get("Bbs/Tamlex.log"), "first\r\npart second\r\n\r\n");
  ASSERT_EQ(DosTextCreate(t, "C:\\BBS\\TAMLEX.LOG"), kDosOk);
  ASSERT_EQ(DosTextWriteLine(t, "only"), kDosOk);
  DosTextClose(t);
  EXPECT_EQ(Get("Bbs/Tamlex.log"), "only\r\n");
}

}  // namespace
