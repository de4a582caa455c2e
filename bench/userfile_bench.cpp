// Scans over a 100,000-record USERS.BBS: the find of the last record's name,
// a keyword matching 1 % of the names and the security collection, each next to
// a loop that only reads every record's 36 name bytes. Peak memory is printed
// after the run. The session is local so the progress goes to the screen model.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

constexpr uint32_t kRecords = 100000;
std::string gDir, gPath;

// Name of record n: every hundredth holds the keyword "Keyholder".
std::string NameOf(uint32_t n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s %06u", n % 100 == 0 ? "Keyholder" : "Member", n);
  return buf;
}

// Writes the file one record at a time.
bool Generate() {
  char tmpl[] = "/tmp/tamlex-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return false;
  gDir = tmpl;
  gPath = gDir + "/USERS.BBS";
  FILE* f = std::fopen(gPath.c_str(), "wb");
  if (f == nullptr) return false;
  uint8_t raw[kUserRecordSize];
  for (uint32_t n = 1; n <= kRecords; ++n) {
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

void BM_FindLastUser(benchmark::State& state) {
  const std::string last = NameOf(kRecords);
  UserRecord rec;
  uint32_t number = 0;
  for (auto _ : state) {
    if (!FindUser(last, rec, number) || number != kRecords) state.SkipWithError("not found");
  }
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

BENCHMARK(BM_BaselineNameReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindLastUser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectByKeyword)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectBySecurity)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Generate()) {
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
  rmdir(gDir.c_str());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory (maxrss): %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
