// Failing file operations stop the program with the run-time error and name
// the file; two processes saving into one file never leave a mixed record.
#include <sys/wait.h>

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
    {"save", [] { SaveUser(UserRecord{}, 1); }},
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
}

TEST_F(UserFileTest, ReadPastTheEndStopsWithError100) {
  WriteFile({MakeRecord("Only", 1)});
  const std::string before = ReadFile();
  const FailureCase cases[] = {
      {"load beyond the last record", [] { UserRecord r; LoadUser(2, r); }},
      {"load record 0", [] { UserRecord r; LoadUser(0, r); }},
      {"save beyond the last record", [] { SaveUser(UserRecord{}, 2); }},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string err;
    EXPECT_EQ(HaltCode(c.operation, err), kDosDiskReadError);
    EXPECT_NE(err.find("USERS.BBS"), std::string::npos) << err;
  }
  EXPECT_EQ(ReadFile(), before);
}

TEST_F(UserFileTest, FailedWriteStopsWithError101) {
  // /dev/full reads as zeros and refuses every write.
  UserFileBind("/dev/full");
  std::string err;
  EXPECT_EQ(HaltCode([] { SaveUser(UserRecord{}, 1); }, err), kDosDiskWriteError);
  EXPECT_NE(err.find("/dev/full"), std::string::npos) << err;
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
          for (int k = 0; k < kSaves; ++k) SaveUser(Version(side == 0 ? "A" : "B", k), record);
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

}  // namespace
