// Scans over USERS.BBS next to references over the same file in the same run:
// the find of a name that is missing from 1,000,000 records, and the keyword
// collection (1 % of the names) and the security collection over 100,000, each
// beside an mmap scan that makes the same comparison on every record, and a
// loop that reads every record's 36 name bytes with its own pread. Peak memory
// is printed after the run. The session is local so the progress goes to the
// screen model.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/ascii.h"
#include "base/counted.h"
#include "door/console/console.h"
#include "door/dropfile/session.h"
#include "platform/local/screen.h"
#include "userfile/userfile.h"
#include "door/dropfile/session_testing.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::dropfile;
using namespace tamlex::console;
using namespace tamlex::userfile;

namespace {

constexpr uint32_t kRecords = 100000;      // the collections' file
constexpr uint32_t kFindRecords = 1000000;  // the find's file
std::string gDir, gPath, gFindPath;

// Name of record n: every hundredth holds the keyword "Keyholder".
std::string NameOf(uint32_t n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s %06u", n % 100 == 0 ? "Keyholder" : "Member", n);
  return buf;
}

// Writes a file of records one at a time.
bool Generate(const std::string& path, uint32_t records) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  uint8_t raw[kUserRecordSize];
  for (uint32_t n = 1; n <= records; ++n) {
    for (int i = 0; i < kUserRecordSize; ++i) raw[i] = static_cast<uint8_t>(i + n);
    const std::string name = NameOf(n);
    raw[0] = static_cast<uint8_t>(name.size());
    for (int i = 0; i < 35; ++i) raw[1 + i] = i < static_cast<int>(name.size()) ? name[i] : 0;
    const uint16_t security = static_cast<uint16_t>(n % 100 == 50 ? 5 : 100 + n % 200);
    raw[kUserSecurityOffset] = static_cast<uint8_t>(security);
    raw[kUserSecurityOffset + 1] = static_cast<uint8_t>(security >> 8);
    if (std::fwrite(raw, 1, sizeof raw, f) != sizeof raw) return false;
  }
  return std::fclose(f) == 0;
}

// The file mapped read-only for the references, unmapped when done.
struct Mapped {
  explicit Mapped(const std::string& path) {
    fd = open(path.c_str(), O_RDONLY);
    size = static_cast<size_t>(lseek(fd, 0, SEEK_END));
    data = static_cast<const uint8_t*>(mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0));
  }
  ~Mapped() {
    munmap(const_cast<uint8_t*>(data), size);
    close(fd);
  }
  int fd = -1;
  size_t size = 0;
  const uint8_t* data = nullptr;
};

// Whole-name comparison, a to z case-blind, as the find makes it.
bool SameName(const uint8_t* field, const std::string& name) {
  const size_t length = tamlex::base::CountedDecodedLength(field, 35);
  if (length != name.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    if (tamlex::base::UpperAscii(static_cast<char>(field[1 + i])) != tamlex::base::UpperAscii(name[i])) return false;
  }
  return true;
}

const char kMissing[] = "Nobody Of That Name";

// Reference for the find: an mmap of the file, every record's name compared.
void BM_MmapFindMissing(benchmark::State& state) {
  for (auto _ : state) {
    Mapped m(gFindPath);
    const std::string name = kMissing;
    bool found = false;
    for (size_t n = 0; n < m.size / kUserRecordSize; ++n) found |= SameName(m.data + n * kUserRecordSize, name);
    if (found) state.SkipWithError("found");
  }
}

void BM_FindMissing(benchmark::State& state) {
  UserFileBind(gFindPath);
  UserRecord rec;
  uint32_t number = 0;
  for (auto _ : state) {
    if (FindUser(kMissing, rec, number) || number != kFindRecords) state.SkipWithError("found");
  }
  UserFileBind(gPath);
}

// Reference for the collections: an mmap of the file, every record's name
// (and security) tested.
void BM_MmapKeyword(benchmark::State& state) {
  for (auto _ : state) {
    Mapped m(gPath);
    int count = 0;
    for (size_t n = 0; n < m.size / kUserRecordSize; ++n) {
      const uint8_t* field = m.data + n * kUserRecordSize;
      const std::string name(reinterpret_cast<const char*>(field + 1), tamlex::base::CountedDecodedLength(field, 35));
      count += NameContains(name, "keyhold");
    }
    if (count != kRecords / 100) state.SkipWithError("wrong count");
  }
}

void BM_MmapSecurity(benchmark::State& state) {
  for (auto _ : state) {
    Mapped m(gPath);
    int count = 0;
    for (size_t n = 0; n < m.size / kUserRecordSize; ++n) {
      const uint8_t* raw = m.data + n * kUserRecordSize;
      const std::string name(reinterpret_cast<const char*>(raw + 1), tamlex::base::CountedDecodedLength(raw, 35));
      benchmark::DoNotOptimize(name.data());
      count += (raw[kUserSecurityOffset] | raw[kUserSecurityOffset + 1] << 8) <= 10;
    }
    if (count != kRecords / 100) state.SkipWithError("wrong count");
  }
}

// The way the scans used to read: one pread of the 36 name bytes a record.
void BM_BaselineNameReads(benchmark::State& state) {
  const int fd = open(gPath.c_str(), O_RDONLY);
  uint8_t name[36];
  for (auto _ : state) {
    for (uint32_t n = 0; n < kRecords; ++n) {
      if (pread(fd, name, sizeof name, static_cast<off_t>(n) * kUserRecordSize) != sizeof name) {
        state.SkipWithError("short read");
      }
      benchmark::DoNotOptimize(name);
    }
  }
  close(fd);
}

void BM_CollectByKeyword(benchmark::State& state) {
  for (auto _ : state) {
    if (CollectByKeyword("keyhold") != kRecords / 100) state.SkipWithError("wrong count");
  }
}

void BM_CollectBySecurity(benchmark::State& state) {
  for (auto _ : state) {
    if (CollectBySecurity(10) != kRecords / 100) state.SkipWithError("wrong count");
  }
}

BENCHMARK(BM_MmapFindMissing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindMissing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MmapKeyword)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectByKeyword)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MmapSecurity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectBySecurity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineNameReads)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char tmpl[] = "/tmp/tamlex-bench-XXXXXX";
  if (mkdtemp(tmpl) != nullptr) {
    gDir = tmpl;
    gPath = gDir + "/USERS.BBS";
    gFindPath = gDir + "/MILLION.BBS";
  }
  if (gDir.empty() || !Generate(gPath, kRecords) || !Generate(gFindPath, kFindRecords)) {
    std::fprintf(stderr, "cannot write the user file in /tmp\n");
    return 1;
  }
  SessionReset();
  SessionState().localMode = true;
  ConsoleReset();
  ScreenReset();
  UserFileReset();
  UserFileBind(gPath);
  UserFileSetProgress({ConsoleSetColours, ConsoleWriteAt, ConsoleGotoXY});
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  UserFileReset();
  std::remove(gPath.c_str());
  std::remove(gFindPath.c_str());
  rmdir(gDir.c_str());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory (maxrss): %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
