// Finding users by name, collecting them by keyword or security level, and the
// progress figures those scans show; odd files (empty, partial last record,
// more matches than the list holds).
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "userfile_fixture.h"
#include "platform/local/screen_testing.h"
#include "userfile/userfile_testing.h"

namespace {

std::vector<std::string> gShown;

void RecordProgress(const std::string& text) { gShown.push_back(text); }

std::string CountedName(const RawRecord& r) { return std::string(reinterpret_cast<const char*>(&r[1]), r[0]); }

class UserFileScanTest : public UserFileTest {
 protected:
  void SetUp() override {
    UserFileTest::SetUp();
    gShown.clear();
    UserFileMutable().progressObserver = RecordProgress;
  }

  // The five records most scans run over.
  void WriteFiveUsers() {
    WriteFile({MakeRecord("John Smith", 10), MakeRecord("JOHN SMITH", 20), MakeRecord("Ann Bohnert", 0),
               MakeRecord("JON BROWN", 65535), MakeRecord("", 5)});
  }

  std::vector<uint32_t> MatchedRecords(uint16_t count) const {
    std::vector<uint32_t> out;
    for (uint16_t i = 1; i <= count; ++i) out.push_back(UserFileMutable().matchList[i].RecordNumber);
    return out;
  }

  // Columns 2..9 of row 2, where the progress is drawn.
  std::string ProgressField() const { return ScreenRowText(2).substr(1, 8); }
};

TEST_F(UserFileScanTest, FindUserMatchesTheWholeNameCaseBlind) {
  WriteFiveUsers();
  struct {
    const char* name;
    bool found;
    uint32_t record;
    uint16_t security;  // of the record loaded when found
  } const cases[] = {
      {"john smith", true, 1, 10},  // first of two duplicates
      {"ANN BOHNERT", true, 3, 0},
      {"aNN bOHNERt", true, 3, 0},
      {"John Smith ", false, 5, 0},  // trailing blank
      {"John", false, 5, 0},
      {"Nobody", false, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserRecord rec;
    uint32_t number = 99;
    EXPECT_EQ(FindUser(c.name, rec, number), c.found);
    EXPECT_EQ(number, c.record);
    if (c.found) {
      EXPECT_EQ(rec.Security, c.security);
      EXPECT_EQ(UserFileMutable().currentRecord, c.record);
    }
    EXPECT_FALSE(DosIsOpen(UserFileMutable().file));
  }
}

TEST_F(UserFileScanTest, FindLoadsTheWholeMatchedRecord) {
  RawRecord r = MakeRecord("Mary Major", 77);
  PutCounted(r, 36, 25, "Leeds");
  PutU32(r, 456, 1000000);
  WriteFile({MakeRecord("Other", 1), r});
  UserRecord rec;
  uint32_t number = 0;
  ASSERT_TRUE(FindUser("MARY MAJOR", rec, number));
  EXPECT_EQ(number, 2u);
  EXPECT_EQ(rec.Name, "Mary Major");
  EXPECT_EQ(rec.Location, "Leeds");
  EXPECT_EQ(rec.NumberOfCalls, 1000000);
}

TEST_F(UserFileScanTest, OneRecordFile) {
  WriteFile({MakeRecord("Solo User", 30)});
  UserRecord rec;
  uint32_t number = 0;
  EXPECT_TRUE(FindUser("SOLO user", rec, number));
  EXPECT_EQ(number, 1u);
  gShown.clear();
  EXPECT_FALSE(FindUser("Someone Else", rec, number));
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(gShown, std::vector<std::string>{"100 %   "});
}

TEST_F(UserFileScanTest, CollectByKeyword) {
  WriteFiveUsers();
  struct {
    const char* keyword;
    std::vector<uint32_t> records;
  } const cases[] = {
      {"", {1, 2, 3, 4, 5}},  // every record, the empty name too, in file order
      {"ohn", {1, 2, 3}},     // JOHN SMITH, Ann Bohnert, not JON BROWN
      {"SMITH", {1, 2}},
      {"n", {1, 2, 3, 4}},
      {"John Smith ", {}},
      {"xyz", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    const uint16_t count = CollectByKeyword(c.keyword);
    EXPECT_EQ(count, UserFileMutable().matchCount);
    EXPECT_EQ(MatchedRecords(count), c.records);
  }
  CollectByKeyword("bohn");
  EXPECT_EQ(UserFileMutable().matchList[1].Name, "Ann Bohnert");
}

TEST(NameContains, TriesEveryStartPosition) {
  struct {
    const char* name;
    const char* keyword;
    bool contained;
  } const cases[] = {
      {"", "", true},         {"abc", "", true},     {"ab", "abc", false}, {"aab", "ab", true},
      {"abc", "ABC", true},   {"abc", "bc", true},   {"abc", "ac", false}, {"a\x84", "A\x8E", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameContains(c.name, c.keyword), c.contained) << c.name << " / " << c.keyword;
  }
}

TEST_F(UserFileScanTest, CollectBySecurityUsesUnsignedLevels) {
  WriteFiveUsers();  // levels 10, 20, 0, 65535, 5
  struct {
    uint16_t level;
    std::vector<uint32_t> records;
  } const cases[] = {
      {0, {3}},
      {9, {3, 5}},
      {10, {1, 3, 5}},
      {65534, {1, 2, 3, 5}},
      {65535, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(MatchedRecords(CollectBySecurity(c.level)), c.records);
  }
  EXPECT_EQ(UserFileMutable().scratch.Security, 5);
}

TEST_F(UserFileScanTest, ProgressFiguresOverFourRecords) {
  WriteFile({MakeRecord("A", 1), MakeRecord("B", 1), MakeRecord("C", 1), MakeRecord("D", 1)});
  const std::vector<std::string> find = {" 25 %   ", " 50 %   ", " 75 %   ", "100 %   "};
  const std::vector<std::string> collect = {"  0 %    ", " 25 %    ", " 50 %    ", " 75 %    "};
  struct {
    const char* label;
    void (*scan)();
    const std::vector<std::string>& shown;
  } const cases[] = {
      {"find", [] { UserRecord r; uint32_t n; FindUser("none", r, n); }, find},
      {"keyword", [] { CollectByKeyword("x"); }, collect},
      {"security", [] { CollectBySecurity(0); }, collect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    gShown.clear();
    c.scan();
    EXPECT_EQ(gShown, c.shown);
    EXPECT_EQ(ProgressField(), "        ");  // cleared again at the end
    EXPECT_EQ(ScreenMutable().cells[1][1].attr, 13);  // light magenta on black
  }
}

TEST_F(UserFileScanTest, ProgressIsDrawnOnlyWhenItsTextChanges) {
  std::vector<RawRecord> records(1000, MakeRecord("Same Name", 10));
  WriteFile(records);
  UserRecord rec;
  uint32_t number = 0;
  EXPECT_FALSE(FindUser("Other", rec, number));
  EXPECT_EQ(number, 1000u);
  ASSERT_EQ(gShown.size(), 101u);  // 0 % to 100 %, each once
  EXPECT_EQ(gShown.front(), "  0 %   ");
  EXPECT_EQ(gShown.back(), "100 %   ");
  gShown.clear();
  EXPECT_EQ(CollectByKeyword("same"), 1000);
  EXPECT_EQ(gShown.size(), 100u);  // 0 % to 99 %
}

TEST_F(UserFileScanTest, EmptyFileHasNoRecords) {
  WriteFile({});
  int code = RunUntilHalt([] {
    UserRecord rec;
    uint32_t number = 7;
    EXPECT_FALSE(FindUser("Anyone", rec, number));
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(CollectByKeyword(""), 0);
    EXPECT_EQ(CollectBySecurity(65535), 0);
  });
  EXPECT_EQ(code, -1);
  EXPECT_TRUE(gShown.empty());
}

TEST_F(UserFileScanTest, PartialTrailingRecordIsNotARecord) {
  RawRecord ghost = MakeRecord("Ghost", 1);
  const std::string tail(reinterpret_cast<const char*>(ghost.data()), 500);
  WriteFile({MakeRecord("First", 10), MakeRecord("Second", 20)}, tail);
  const std::string before = ReadFile();
  UserRecord rec;
  uint32_t number = 0;
  EXPECT_FALSE(FindUser("Ghost", rec, number));
  EXPECT_EQ(number, 2u);
  EXPECT_EQ(gShown.back(), "100 %   ");
  EXPECT_EQ(MatchedRecords(CollectByKeyword("")), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(MatchedRecords(CollectBySecurity(65535)), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(RunUntilHalt([] { UserRecord r; LoadUser(3, r); }), kDosDiskReadError);
  EXPECT_EQ(SaveUser(rec, 3), kDosDiskReadError);
  EXPECT_EQ(ReadFile(), before);
}

TEST_F(UserFileScanTest, MatchListStopsAtItsCapacity) {
  std::vector<RawRecord> records;
  for (int i = 1; i <= 1200; ++i) records.push_back(MakeRecord("User " + std::to_string(i), 10));
  WriteFile(records);
  const uint16_t byKeyword = CollectByKeyword("user");
  EXPECT_EQ(byKeyword, kMatchListMax);
  EXPECT_EQ(UserFileMutable().matchList[kMatchListMax].RecordNumber, 1000u);
  EXPECT_EQ(UserFileMutable().matchList[kMatchListMax].Name, "User 1000");
  EXPECT_EQ(CollectBySecurity(65535), kMatchListMax);
  EXPECT_EQ(UserFileMutable().matchCount, kMatchListMax);
}

// The scans read the file in runs of records: every record is still seen once,
// in order, whatever the file's length against a run and wherever the match
// lies, and the found record is the whole record from the file.
TEST_F(UserFileScanTest, ScansSeeEveryRecordAcrossTheirReadRuns) {
  struct {
    uint32_t records;
    std::vector<uint32_t> keyed;  // records named "Keyholder n", level 5
  } const cases[] = {
      {1, {1}}, {63, {1, 63}}, {64, {1, 64}}, {65, {64, 65}}, {130, {63, 64, 65, 128, 129, 130}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    std::vector<RawRecord> records;
    for (uint32_t n = 1; n <= c.records; ++n) {
      const bool keyed = std::find(c.keyed.begin(), c.keyed.end(), n) != c.keyed.end();
      RawRecord r = MakeRecord((keyed ? "Keyholder " : "Member ") + std::to_string(n), keyed ? 5 : 100,
                               static_cast<uint8_t>(n));
      PutU32(r, 456, n * 1000);  // NumberOfCalls: tells the records apart beyond the name
      records.push_back(r);
    }
    WriteFile(records);
    for (uint32_t n : c.keyed) {
      UserRecord rec;
      uint32_t number = 0;
      ASSERT_TRUE(FindUser("KEYHOLDER " + std::to_string(n), rec, number));
      EXPECT_EQ(number, n);
      UserRecord want;
      UserRecordDecode(records[n - 1].data(), want);
      EXPECT_EQ(rec.NumberOfCalls, want.NumberOfCalls);
      EXPECT_EQ(rec.Location, want.Location);
      EXPECT_EQ(rec.Forward, want.Forward);
    }
    UserRecord rec;
    uint32_t number = 0;
    EXPECT_FALSE(FindUser("Nobody", rec, number));
    EXPECT_EQ(number, c.records);
    // The record handed back after a miss holds the last name examined.
    EXPECT_EQ(rec.Name, CountedName(records.back()));
    EXPECT_EQ(MatchedRecords(CollectByKeyword("keyholder")), c.keyed);
    EXPECT_EQ(MatchedRecords(CollectBySecurity(5)), c.keyed);
    EXPECT_EQ(MatchedRecords(CollectByKeyword("")).size(), c.records);
  }
}

// A file cut short while a scan runs: the scan goes on over the records still
// there and stops with the run-time error at the first that is gone, its
// progress shown up to the record before.
TEST_F(UserFileScanTest, FileCutShortDuringAScanStopsAtTheFirstMissingRecord) {
  static std::string path;
  path = path_;
  struct {
    const char* label;
    void (*scan)();
    const char* lastShown;
  } const cases[] = {
      {"find", [] { UserRecord r; uint32_t n; FindUser("none", r, n); }, " 50 %   "},
      {"keyword", [] { CollectByKeyword("x"); }, " 49 %    "},
      {"security", [] { CollectBySecurity(0); }, " 49 %    "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<RawRecord> records;
    for (int n = 1; n <= 200; ++n) records.push_back(MakeRecord("User " + std::to_string(n), 10));
    WriteFile(records);
    gShown.clear();
    // At the first progress figure, records 101 to 200 go.
    UserFileMutable().progressObserver = [](const std::string& text) {
      if (gShown.empty()) {
        EXPECT_EQ(truncate(path.c_str(), 100 * kUserRecordSize), 0);
      }
      gShown.push_back(text);
    };
    EXPECT_EQ(RunUntilHalt(c.scan), kDosDiskReadError);
    ASSERT_FALSE(gShown.empty());
    EXPECT_EQ(gShown.back(), c.lastShown);
    UserFileReset();
    UserFileBind(path_);
  }
}

TEST_F(UserFileScanTest, LoadUserReadsTheChosenRecordAfterACollection) {
  WriteFiveUsers();
  ASSERT_EQ(CollectByKeyword("ohn"), 3);
  EXPECT_TRUE(DosIsOpen(UserFileMutable().file));  // left open for the browser
  UserRecord rec;
  LoadUser(UserFileMutable().matchList[3].RecordNumber, rec);
  EXPECT_EQ(rec.Name, "Ann Bohnert");
  EXPECT_EQ(UserFileMutable().currentRecord, 3u);
  // After a save closed the file, a load still works on its own.
  ASSERT_EQ(SaveUser(rec, 3), kDosOk);
  EXPECT_FALSE(DosIsOpen(UserFileMutable().file));
  LoadUser(4, rec);
  EXPECT_EQ(rec.Name, "JON BROWN");
  EXPECT_EQ(rec.Security, 65535);
}

}  // namespace
