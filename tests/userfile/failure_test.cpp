// Failing reads stop the program with the run-time error and name the file; a
// failing save hands its error back. Two processes saving into one file never
// leave a mixed record, and saving different fields of one record never undo
// each other.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <functional>

#include "userfile_fixture.h"

namespace {

struct FailureCase {
  const char* label;
  std::function<void()> operation;
};

const FailureCase kOperations[] = {
    {"find", [] { UserRecord r; uint32_t n; FindUser("x", r, n); }},
    {"keyword", [] { CollectByKeyword("x"); }},
    {"security", [] { CollectBySecurity(10); }},
    {"load", [] { UserRecord r; LoadUser(1, r); }},
};

// Runs op and returns its halt code; stderr receives what it wrote.
int HaltCode(const std::function<void()>& op, std::string& stderrText) {
  ::testing::internal::CaptureStderr();
  const int code = RunUntilHalt(op);
  stderrText = ::testing::internal::GetCapturedStderr();
  return code;
}

TEST_F(UserFileTest, MissingFileStopsWithError2NamingTheFile) {
  for (const FailureCase& c : kOperations) {
    SCOPED_TRACE(c.label);
    std::string err;
    EXPECT_EQ(HaltCode(c.operation, err), kDosFileNotFound);
    EXPECT_NE(err.find("USERS.BBS"), std::string::npos) << err;
    UserFileReset();
    UserFileBind(path_);
  }
  // The save does not stop: its caller says what was lost first.
  EXPECT_EQ(RunUntilHalt([] { EXPECT_EQ(SaveUser(UserRecord{}, 1), kDosFileNotFound); }), -1);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(UserFileTest, ReadPastTheEndStopsWithError100) {
  WriteFile({MakeRecord("Only", 1)});
  const std::string before = ReadFile();
  const FailureCase cases[] = {
      {"load beyond the last record", [] { UserRecord r; LoadUser(2, r); }},
      {"load record 0", [] { UserRecord r; LoadUser(0, r); }},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string err;
    EXPECT_EQ(HaltCode(c.operation, err), kDosDiskReadError);
    EXPECT_NE(err.find("USERS.BBS"), std::string::npos) << err;
  }
  EXPECT_EQ(SaveUser(UserRecord{}, 2), kDosDiskReadError);
  EXPECT_EQ(SaveUser(UserRecord{}, 0), kDosDiskReadError);
  EXPECT_EQ(ReadFile(), before);
}

TEST_F(UserFileTest, FailedWriteGivesError101AndItsReason) {
  // /dev/full reads as zeros and refuses every write.
  UserFileBind("/dev/full");
  EXPECT_EQ(SaveUser(UserRecord{}, 1), kDosDiskWriteError);
  EXPECT_NE(DosLastReason(), "");
  EXPECT_FALSE(DosIsOpen(UserFile().file));
}

// Two versions of one user that differ in every field a save writes.
UserRecord Version(const std::string& tag, int k) {
  UserRecord u;
  const std::string text = tag + std::to_string(k % 2 == 0 ? 11111 : 99999);
  for (std::string* s : {&u.Name, &u.Location, &u.Address1, &u.Address2, &u.Address3, &u.Handle,
                         &u.Comment, &u.DataPhone, &u.HomePhone, &u.Forward}) {
    *s = text;
  }
  const int32_t n = k % 2 == 0 ? 1 : -1;
  u.Credit = u.Pending = u.HighestMessageRead = u.NumberOfCalls = u.Uploads = u.Downloads = n;
  u.UploadsK = u.DownloadsK = u.TodaysK = n;
  u.Security = u.Group = u.MessagesPosted = u.LastMsgArea = u.LastMessageGroup = static_cast<uint16_t>(n);
  u.Sex = k % 2 == 0 ? 'M' : 'F';
  u.CombinedScanOnly = k % 2 == 0;
  return u;
}

// The record as a save of u over base would leave it.
RawRecord Encoded(const RawRecord& base, const UserRecord& u) {
  RawRecord r = base;
  UserRecordEncode(u, r.data());
  return r;
}

TEST_F(UserFileTest, TwoProcessesSavingAtOnceNeverMixARecord) {
  struct {
    const char* label;
    uint32_t recordA, recordB;
  } const cases[] = {{"different records", 1, 2}, {"the same record", 2, 2}};
  constexpr int kSaves = 150;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const RawRecord base = MakeRecord("Base", 1, 9);
    WriteFile({base, base, base});
    std::vector<RawRecord> valid = {base};
    for (int k = 0; k < 2; ++k) {
      valid.push_back(Encoded(base, Version("A", k)));
      valid.push_back(Encoded(base, Version("B", k)));
    }
    pid_t children[2];
    for (int side = 0; side < 2; ++side) {
      children[side] = fork();
      ASSERT_GE(children[side], 0);
      if (children[side] == 0) {
        const uint32_t record = side == 0 ? c.recordA : c.recordB;
        try {
          for (int k = 0; k < kSaves; ++k) {
            if (SaveUser(Version(side == 0 ? "A" : "B", k), record) != kDosOk) _exit(1);
          }
        } catch (...) {
          _exit(1);  // a run-time error in the child
        }
        _exit(0);
      }
    }
    // Meanwhile read the records under the same lock another node would take.
    int mixed = 0, reads = 0;
    DosFile f;
    ASSERT_EQ(DosOpen(f, path_, DosMode::kReadWrite), kDosOk);
    int status[2] = {-1, -1};
    bool done[2] = {false, false};
    while (!done[0] || !done[1]) {
      for (int side = 0; side < 2; ++side) {
        if (!done[side]) done[side] = waitpid(children[side], &status[side], WNOHANG) == children[side];
      }
      for (uint32_t n = 1; n <= 2; ++n) {
        RawRecord r;
        const uint64_t start = (n - 1) * kUserRecordSize;
        ASSERT_EQ(DosLockRange(f, start, kUserRecordSize), kDosOk);
        ASSERT_EQ(DosReadAt(f, start, r.data(), r.size()), kDosOk);
        ASSERT_EQ(DosUnlockRange(f, start, kUserRecordSize), kDosOk);
        ++reads;
        if (std::find(valid.begin(), valid.end(), r) == valid.end()) ++mixed;
      }
    }
    DosClose(f);
    for (int st : status) EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
    // The last save of each side is what stays.
    const RawRecord lastA = Encoded(base, Version("A", kSaves - 1));
    const RawRecord lastB = Encoded(base, Version("B", kSaves - 1));
    if (c.recordA != c.recordB) {
      EXPECT_EQ(ReadRecord(c.recordA), lastA);
      EXPECT_EQ(ReadRecord(c.recordB), lastB);
    } else {
      const RawRecord last = ReadRecord(c.recordA);
      EXPECT_TRUE(last == lastA || last == lastB);
    }
    EXPECT_EQ(ReadRecord(3), base);
  }
}

// Two nodes edit one record at once, each its own field, over and over: each
// loads the record, checks that its own last save is still there, changes its
// field and saves the change. No save may undo what the other node saved.
TEST_F(UserFileTest, TwoNodesSavingDifferentFieldsNeverUndoEachOther) {
  constexpr int kSaves = 300;
  const RawRecord base = MakeRecord("Shared", 1, 9);
  WriteFile({base, base});
  struct Node {
    void (*change)(UserRecord&, int k);
    bool (*holds)(const UserRecord&, int k);
  };
  const Node nodes[2] = {
      {[](UserRecord& u, int k) { u.Location = "Loc" + std::to_string(k); },
       [](const UserRecord& u, int k) { return u.Location == "Loc" + std::to_string(k); }},
      {[](UserRecord& u, int k) { u.Handle = "Handle" + std::to_string(k); u.Attributes[3] = k % 2 == 0; },
       [](const UserRecord& u, int k) { return u.Handle == "Handle" + std::to_string(k) && u.Attributes[3] == (k % 2 == 0); }},
  };
  // Both start together: each waits until the parent closes the pipe.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  pid_t children[2];
  for (int side = 0; side < 2; ++side) {
    children[side] = fork();
    ASSERT_GE(children[side], 0);
    if (children[side] == 0) {
      close(start[1]);
      char c;
      while (read(start[0], &c, 1) < 0 && errno == EINTR) {
      }
      int undone = 0;
      try {
        for (int k = 0; k < kSaves; ++k) {
          UserRecord loaded;
          LoadUser(2, loaded);
          if (k > 0 && !nodes[side].holds(loaded, k - 1)) ++undone;
          UserRecord edited = loaded;
          nodes[side].change(edited, k);
          if (SaveUser(edited, 2, &loaded) != kDosOk) _exit(200);
        }
      } catch (...) {
        _exit(201);  // a run-time error in the child
      }
      _exit(undone > 100 ? 100 : undone);
    }
  }
  close(start[0]);
  close(start[1]);
  for (pid_t child : children) {
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "saves undone by the other node (200: a save failed)";
  }
  UserRecord last;
  LoadUser(2, last);
  EXPECT_TRUE(nodes[0].holds(last, kSaves - 1)) << last.Location;
  EXPECT_TRUE(nodes[1].holds(last, kSaves - 1)) << last.Handle;
  EXPECT_EQ(ReadRecord(1), base);
}

}  // namespace
