// What a save leaves in USERS.BBS and the log when the file is shared or
// failing: another node saved the same record meanwhile, the file became
// read-only, the disk is full; and viewing a read-only file.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "editor/editor_testing.h"

namespace edtest {
namespace {

// Root passes every permission check; while one of these lives, this thread
// writes only where the permission bits let it, so a read-only file refuses.
class WithoutWriteOverride {
 public:
  WithoutWriteOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[CAP_DAC_OVERRIDE / 32].effective &= ~(1u << (CAP_DAC_OVERRIDE % 32));
    dropped_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutWriteOverride() {
    if (dropped_) syscall(SYS_capset, &header_, saved_);
  }
  WithoutWriteOverride(const WithoutWriteOverride&) = delete;
  WithoutWriteOverride& operator=(const WithoutWriteOverride&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};

// True when the file refuses to be opened for writing.
bool RefusesWriting(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY);
  if (fd >= 0) close(fd);
  return fd < 0;
}

// The keyboard runs out once: then `between` runs (another node's work, a
// change to the file) and hands back the keys this node types next.
std::function<std::string()> gBetween;
void RunBetween() {
  if (!gBetween) throw KeysExhausted{};
  const std::string next = gBetween();
  gBetween = nullptr;
  KeyboardScriptAppend(next);
}

class SaveOutcomeTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    gBetween = nullptr;
    KeyboardSetExhaustedHook(RunBetween);
    WriteUsers({SampleUser("ANN BOHNERT"), SampleUser("JOHN SMITH")});
  }
  void TearDown() override {
    gBetween = nullptr;
    chmod(usersPath.c_str(), 0644);
  }
  // The keys that put text in place of a field's old text, then Enter.
  static std::string Retype(size_t oldLength, const std::string& text) {
    return "\r" + std::string(oldLength, '\b') + text + "\r";
  }
  // John Smith's record as it should stand, every other byte unchanged.
  std::string Expected(const std::string& before, void (*change)(UserRecord&)) const {
    std::string bytes = before;
    auto* raw = reinterpret_cast<uint8_t*>(&bytes[kUserRecordSize]);
    UserRecord u;
    UserRecordDecode(raw, u);
    change(u);
    UserRecordEncode(u, raw);
    return bytes;
  }
  bool LogHas(const std::string& prefix) const {
    for (const std::string& line : gLog) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

// Node A opens John Smith, node B opens him too, changes the handle and saves;
// then A changes the location and saves. Both changes are in the file.
TEST_F(SaveOutcomeTest, TwoNodesEditingOneRecordKeepBothChanges) {
  const std::string before = UsersBytes();
  gBetween = [] {
    const pid_t b = fork();
    if (b == 0) {
      // Node B: its own run of the editor on the same file.
      KeyboardSetExhaustedHook(nullptr);
      KeyboardScript(Down() + Retype(5, "Bee") + "\x1bY");
      int code = 0;
      try {
        OpenEditor("JOHN SMITH", true, 0);
      } catch (...) {
        code = 1;
      }
      _exit(code);
    }
    int status = -1;
    waitpid(b, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "node B did not save";
    return Down() + Down() + Retype(5, "York") + "\x1bY";
  };
  EXPECT_TRUE(Open("JOHN SMITH"));
  EXPECT_EQ(UsersBytes(), Expected(before, [](UserRecord& u) {
              u.Handle = "Bee";
              u.Location = "York";
            }));
  EXPECT_TRUE(LogHas("saved"));
}

// The file turns read-only while the record is open: the save fails, the log
// says so and never says saved, both sides are told and a key is waited for,
// the run ends with the run-time error, and the record on disk is the old one.
// The caller's line is there to see what the caller is shown.
TEST_F(SaveOutcomeTest, FileTurnedReadOnlyBeforeTheSave) {
  UseCallerLine();
  const std::string before = UsersBytes();
  std::unique_ptr<WithoutWriteOverride> noOverride;
  LocalKeys("22" + Retype(5, "York") + "\x1b");
  gBetween = [&] {
    chmod(usersPath.c_str(), 0444);
    noOverride = std::make_unique<WithoutWriteOverride>();
    EXPECT_TRUE(RefusesWriting(usersPath)) << "the test cannot make the file read-only";
    return std::string("Y ");
  };
  EXPECT_EQ(RunUntilHalt([this] { Open("JOHN SMITH"); }), kDosAccessDenied);
  noOverride.reset();
  EXPECT_EQ(KeyboardScriptLeft(), 0u) << "the failure box did not wait for a key";
  for (const std::string& row : {Local(14, 11, 53), Remote(14, 11, 53)}) {
    EXPECT_NE(row.find("SAVE FAILED - the changes are NOT saved"), std::string::npos) << row;
  }
  EXPECT_NE(Remote(14, 12, 53).find("Runtime error 5 (Permission denied)"), std::string::npos);
  EXPECT_EQ(UsersBytes(), before);
  EXPECT_FALSE(LogHas("saved"));
  EXPECT_TRUE(LogHas("save failed: Runtime error 5 (Permission denied)"));
}

// A full disk, played by a file size limit below John Smith's record in a
// child process: the write fails and nothing claims it did.
TEST_F(SaveOutcomeTest, FullDiskAtTheSave) {
  const std::string before = UsersBytes();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(kUserRecordSize), static_cast<rlim_t>(kUserRecordSize)};
    setrlimit(RLIMIT_FSIZE, &limit);
    KeyboardScript(Down() + Down() + Retype(5, "York") + "\x1bY ");
    const int code = RunUntilHalt([this] { Open("JOHN SMITH"); });
    std::string lines;
    for (const std::string& line : gLog) lines += line + "\n";
    if (write(pipeFds[1], lines.data(), lines.size()) < 0) _exit(1);
    _exit(code < 0 ? 2 : code);
  }
  close(pipeFds[1]);
  std::string lines;
  char buf[512];
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) lines.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kDosDiskWriteError);
  EXPECT_EQ(UsersBytes(), before);
  EXPECT_EQ(lines.find("saved\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("save failed: Runtime error 101 (File too large)"), std::string::npos) << lines;
}

// Looking needs no write access: a view-only run on a read-only file walks the
// list, the form and the toggle screen, finds a user by name, and ends normally.
TEST_F(SaveOutcomeTest, ViewOnlyRunOnAReadOnlyFile) {
  EditorSettingsMutable().viewOnly = true;
  EditorSettingsMutable().listSecurityCeiling = 65535;
  const std::string before = UsersBytes();
  chmod(usersPath.c_str(), 0444);
  WithoutWriteOverride noOverride;
  ASSERT_TRUE(RefusesWriting(usersPath)) << "the test cannot make the file read-only";
  LocalKeys(Down() + "\r" + std::string(7, '2') + "\r" + Right() + " " + Down() + "\x1b" + "\x1bY");
  EXPECT_TRUE(RunKeys([] { BrowseUsers(ListMode::kFull, ""); }));
  EXPECT_EQ(EditorMutable().fields[kFieldName].text, "JOHN SMITH");
  LocalKeys("\r\x1bY");
  EXPECT_TRUE(Open("ANN BOHNERT"));
  EXPECT_EQ(UsersBytes(), before);
  EXPECT_EQ(gLog, (std::vector<std::string>{"opened JOHN SMITH", "opened ANN BOHNERT"}));
}

}  // namespace
}  // namespace edtest
