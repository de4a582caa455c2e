// Shared pieces of the user file tests: raw records built byte by byte, a
// temporary USERS.BBS, and a fixture that starts every test from clean state
// in a local session (so the progress display goes to the screen model only).
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/console/console.h"
#include "door/dropfile/session.h"
#include "platform/local/screen.h"
#include "support/test_support.h"
#include "userfile/userfile.h"
#include "door/dropfile/session_testing.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::dropfile;
using namespace tamlex::console;
using namespace tamlex::userfile;

using RawRecord = std::array<uint8_t, kUserRecordSize>;

// A counted string of the given width as the file holds it: length byte,
// text, zero padding.
inline void PutCounted(RawRecord& r, int offset, int width, const std::string& text) {
  r[offset] = static_cast<uint8_t>(text.size());
  for (int i = 0; i < width; ++i) {
    r[offset + 1 + i] = i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[i]) : 0;
  }
}

inline void PutU16(RawRecord& r, int offset, uint16_t v) {
  r[offset] = static_cast<uint8_t>(v);
  r[offset + 1] = static_cast<uint8_t>(v >> 8);
}

inline void PutU32(RawRecord& r, int offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) r[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A record whose bytes are a pattern that differs per offset and per seed, with
// the given name and security level laid over it.
inline RawRecord MakeRecord(const std::string& name, uint16_t security, uint8_t seed = 0) {
  RawRecord r{};
  for (int i = 0; i < kUserRecordSize; ++i) r[i] = static_cast<uint8_t>(i * 7 + seed * 31 + 1);
  PutCounted(r, 0, 35, name);
  PutU16(r, 450, security);
  return r;
}

class UserFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    SessionState().localMode = true;
    char tmpl[] = "/tmp/tamlex-userfile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/USERS.BBS";
    UserFileBind(path_);
    UserFileSetProgress({ConsoleSetColours, ConsoleWriteAt, ConsoleGotoXY});
  }

  void TearDown() override {
    UserFileReset();
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }

  // Writes the records, then extra raw bytes after them (a partial record).
  void WriteFile(const std::vector<RawRecord>& records, const std::string& tail = "") {
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (const RawRecord& r : records) {
      ASSERT_EQ(std::fwrite(r.data(), 1, r.size(), f), r.size());
    }
    if (!tail.empty()) {
      ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), f), tail.size());
    }
    std::fclose(f);
  }

  // Whole file as bytes.
  std::string ReadFile() const {
    std::string out;
    FILE* f = std::fopen(path_.c_str(), "rb");
    if (f == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
  }

  // Record n (from 1) of the file as it is now.
  RawRecord ReadRecord(uint32_t n) const {
    RawRecord r{};
    const std::string all = ReadFile();
    const size_t start = static_cast<size_t>(n - 1) * kUserRecordSize;
    if (all.size() >= start + kUserRecordSize) std::copy_n(all.begin() + start, kUserRecordSize, r.begin());
    return r;
  }

  std::string dir_;
  std::string path_;
};
