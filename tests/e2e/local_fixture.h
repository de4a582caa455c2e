// Shared pieces of the local-logon end-to-end tests: a private copy of the
// demo BBS, a run of tamlex /L on a pseudo-terminal logged on under a given
// name, the keys of the sysop's terminal, and readers for USERS.BBS records
// and the activity log that know nothing of the program's own code.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pty_session.h"

namespace local_e2e {

namespace fs = std::filesystem;

// Keys as an xterm sends them in keypad mode; Escape is a lone ESC byte.
inline const std::string kUp = "\x1bOA", kDown = "\x1bOB", kRight = "\x1bOC", kLeft = "\x1bOD";
inline const std::string kF1 = "\x1bOP", kF5 = "\x1b[15~", kEsc = "\x1b", kEnter = "\r";
inline const std::string kBackspace = "\x7f";

constexpr size_t kRecordSize = 1016;

// Repeats a key n times.
inline std::string Times(const std::string& key, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += key;
  return s;
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Record n (from 1) of a user file image.
inline std::string Record(const std::string& file, int n) {
  return file.substr(static_cast<size_t>(n - 1) * kRecordSize, kRecordSize);
}

// The text of a counted string field at offset.
inline std::string CountedAt(const std::string& rec, size_t offset) {
  return rec.substr(offset + 1, static_cast<uint8_t>(rec[offset]));
}

// Writes text as a counted string of the given width at offset, zero padded.
inline void PutCounted(std::string& rec, size_t offset, size_t width, const std::string& text) {
  rec[offset] = static_cast<char>(text.size());
  for (size_t i = 0; i < width; ++i) rec[offset + 1 + i] = i < text.size() ? text[i] : '\0';
}

inline uint32_t U32At(const std::string& rec, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(rec[offset + static_cast<size_t>(i)]);
  return v;
}

inline void PutU32(std::string& rec, size_t offset, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) rec[offset + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// The reflected CRC-32 of the bytes without the final complement, computed
// bit by bit so that it shares nothing with the program's table.
inline uint32_t JamCrc(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
  }
  return crc;
}

// The first offset where two byte strings differ, or npos.
inline size_t FirstDifference(const std::string& a, const std::string& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return i;
  return a.size() == b.size() ? std::string::npos : std::min(a.size(), b.size());
}

// The activity log as its event texts: each line must end in CR LF and start
// with the "> DD-Mon HH:MM:SS" stamp, which is cut off.
inline std::vector<std::string> LogEvents(const fs::path& p) {
  static const std::regex stamp(
      "> (0[1-9]|[12][0-9]|3[01])-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]");
  std::vector<std::string> events;
  std::string all = ReadFile(p);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "log line without CR LF: " << all.substr(pos);
      break;
    }
    std::string line = all.substr(pos, end - pos);
    pos = end + 2;
    if (line.size() < 17 || !std::regex_match(line.substr(0, 17), stamp)) {
      ADD_FAILURE() << "log line without a time stamp: " << line;
      continue;
    }
    events.push_back(line.substr(17));
  }
  return events;
}

// The change line of the log for one field.
inline std::string ChangeEvent(const std::string& label, const std::string& from, const std::string& to) {
  return " Field : " + label + " Changed From : \"" + from + "\"  To : \"" + to + "\"";
}

// A private copy of the demo BBS and a local run of tamlex in it.
class LocalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';  // parameterised tests are named Test/N
    dir_ = fs::temp_directory_path() / ("tamlex_local_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::copy(BinaryPath("demo-pristine"), dir_, fs::copy_options::recursive);
    fs::remove(dir_ / "TAMLEX.LOG");
    original_ = ReadFile(dir_ / "USERS.BBS");
    ASSERT_EQ(original_.size() % kRecordSize, 0u);
    ASSERT_GE(original_.size() / kRecordSize, 17u);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Changes the configuration with tamlex-setup KEY=VALUE arguments.
  void Configure(const std::string& settings) {
    std::string cmd = BinaryPath("tamlex-setup") + " " + (dir_ / "Tamlex.CFG").string() + " " + settings +
                      " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  // Starts tamlex /L and logs on as name (empty: the sysop); true once the
  // main screen has been drawn.
  bool LogOn(const std::string& name) {
    if (!s_.Start(BinaryPath("tamlex"), {"/L"}, dir_.string(), {{"RA", dir_.string()}})) return false;
    if (!s_.WaitForText("Please enter your name below")) return false;
    s_.Send(name + kEnter);
    return MainScreen();
  }

  // Waits for the main screen to be drawn completely.
  bool MainScreen() { return s_.WaitForText("Version") && s_.WaitQuiet(); }

  // Sends keys and waits until the program has drawn what they caused.
  void Keys(const std::string& keys) {
    s_.Send(keys);
    ASSERT_TRUE(s_.WaitQuiet()) << s_.ScreenText();
  }

  // From the main screen: E and a name; true once the form is shown.
  bool OpenByName(const std::string& name) {
    s_.Send("e");
    if (!s_.WaitForText("Please Enter Name To Edit : ")) return false;
    s_.Send(name + kEnter);
    return s_.WaitForText("User's Full Name") && s_.WaitQuiet();
  }

  // Escape and Y from the form leave the editor; then Q ends the program.
  void LeaveAndQuit(const std::string& expectDialog) {
    Keys(kEsc);
    EXPECT_NE(s_.ScreenText().find(expectDialog), std::string::npos) << s_.ScreenText();
    s_.Send("y");
    ASSERT_TRUE(MainScreen()) << s_.ScreenText();
    s_.Send("q");
    EXPECT_EQ(s_.WaitExit(), 0);
  }

  // width cells of a row from col on, '?' for a character outside ASCII.
  std::string Cells(int col, int row, int width) const {
    std::string out;
    for (char32_t c : s_.Grid().Row(row).substr(static_cast<size_t>(col - 1), static_cast<size_t>(width)))
      out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
  }

  // The visible text of a form field: width cells from its column, up to the
  // first fill or frame character, trailing blanks cut.
  std::string FieldText(int col, int row, int width) const {
    std::u32string cells =
        s_.Grid().Row(row).substr(static_cast<size_t>(col - 1), static_cast<size_t>(width));
    std::string out;
    for (char32_t c : cells) {
      if (c == U'░' || c == U'│') break;
      out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  // Screen rows first to last, one per line.
  std::string Rows(int first, int last) const {
    std::string out;
    for (int r = first; r <= last; ++r) out += s_.Row(r) + "\n";
    return out;
  }

  fs::path dir_;
  std::string original_;
  PtySession s_;
};

}  // namespace local_e2e
