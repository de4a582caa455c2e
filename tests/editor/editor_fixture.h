// Shared fixture of the editor tests: a user file on disk, a screen file with
// empty sections, the local keyboard as a script, the caller's line as a
// recording FOSSIL driver at INT 14h, a small model of the caller's screen,
// and the activity log entries caught in a list.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/console/console.h"
#include "door/dropfile/session.h"
#include "editor/editor.h"
#include "fields/postcode.h"
#include "platform/dos/program.h"
#include "platform/local/keyboard.h"
#include "platform/local/screen.h"
#include "platform/pc/intcall.h"
#include "serial/port.h"
#include "support/test_support.h"
#include "userfile/userfile.h"
#include "door/dropfile/session_testing.h"
#include "editor/editor_testing.h"
#include "serial/port_testing.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::platform::pc;
using namespace tamlex::serial;
using namespace tamlex::dropfile;
using namespace tamlex::console;
using namespace tamlex::userfile;
using namespace tamlex::fields;
using namespace tamlex::editor;

namespace edtest {

// The caller's side of the line: bytes the caller types (each arriving at a
// time on the test clock) and bytes it receives.
struct FakeLine {
  struct Incoming {
    uint8_t ch;
    uint64_t atMs;
  };
  std::deque<Incoming> incoming;
  std::string sent;
};
inline FakeLine gLine;

// True when the caller's next byte has arrived by now.
inline bool LineReady() { return !gLine.incoming.empty() && gLine.incoming.front().atMs <= ClockMs(); }

// A FOSSIL driver answering status, receive and send from the fake line.
inline void FakeFossil(Registers& r) {
  switch (r.ah()) {
    case 0x01:
      gLine.sent += static_cast<char>(r.al());
      r.ax = 0x6080;
      break;
    case 0x02:
      if (!LineReady()) {
        r.ax = 0;
      } else {
        r.ax = gLine.incoming.front().ch;
        gLine.incoming.pop_front();
      }
      break;
    case 0x03:
      r.ax = static_cast<uint16_t>(((0x60 | (LineReady() ? 1 : 0)) << 8) | 0x80);
      break;
    case 0x04:
      r.ax = 0x1954;
      break;
    default:
      break;
  }
}

// The caller's terminal as far as the editor drives it: cursor positioning,
// colour codes (skipped), screen clearing, backspace and plain characters.
struct RemoteScreen {
  char cells[26][81];
  int col = 1, row = 1;
  void Clear() {
    for (auto& r : cells) {
      for (char& c : r) c = ' ';
    }
    col = row = 1;
  }
  void Feed(const std::string& bytes) {
    Clear();
    for (size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t j = i + 2;
        std::vector<int> params{0};
        while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
          if (bytes[j] == ';') {
            params.push_back(0);
          } else {
            params.back() = params.back() * 10 + (bytes[j] - '0');
          }
          ++j;
        }
        if (j < bytes.size()) {
          if (bytes[j] == 'f' || bytes[j] == 'H') {
            row = params[0] ? params[0] : 1;
            col = params.size() > 1 && params[1] ? params[1] : 1;
          } else if (bytes[j] == 'J') {
            Clear();
          }
        }
        i = j;
      } else if (c == '\b') {
        if (col > 1) --col;
      } else if (c == '\r') {
        col = 1;
      } else if (c == '\n') {
        if (row < 25) ++row;
      } else {
        if (row >= 1 && row <= 25 && col >= 1 && col <= 80) cells[row][col] = c;
        if (++col > 80) {  // the terminal wraps to the next line
          col = 1;
          if (row < 25) ++row;
        }
      }
    }
  }
  std::string Text(int column, int r, size_t n) const { return std::string(&cells[r][column], n); }
};

inline std::vector<std::string> gLog;
inline void LogOpened(const std::string& name) { gLog.push_back("opened " + name); }
inline void LogChange(const std::string& label, const std::string& o, const std::string& n) {
  gLog.push_back(label + ": \"" + o + "\" -> \"" + n + "\"");
}
inline void LogPasswordChanged() { gLog.push_back("password was changed"); }
inline void LogSaved() { gLog.push_back("saved"); }
inline void LogNotSaved() { gLog.push_back("not saved"); }
inline void LogSaveFailed(const std::string& why) { gLog.push_back("save failed: " + why); }

// A record with every edited field holding something recognisable.
inline UserRecord SampleUser(const std::string& name) {
  UserRecord r;
  r.Name = name;
  r.Location = "Leeds";
  r.Address1 = "1 High Street";
  r.Address2 = "Headingley";
  r.Address3 = "";
  r.Handle = "Jonno";
  r.Comment = "Pays on time";
  r.PasswordCrc = 0x12345678;
  r.DataPhone = "0113-555-0100";
  r.HomePhone = "0113-555-0199";
  r.CarriedText = "ab";
  r.LastDateOnline = "01-02-96";
  for (int i = 0; i < 16; ++i) r.Attributes[i] = (i % 3) == 0;
  for (int i = 0; i < 8; ++i) {
    r.FlagsA[i] = (i % 2) ? 'X' : '-';
    r.FlagsB[i] = '-';
    r.FlagsC[i] = (i == 7) ? 'X' : '-';
    r.FlagsD[i] = 'X';
  }
  r.Credit = -250;
  r.Pending = 40;
  r.Group = 3;
  r.MessagesPosted = 17;
  r.Security = 100;
  r.HighestMessageRead = 4321;
  r.NumberOfCalls = 99;
  r.Uploads = 5;
  r.Downloads = 6;
  r.UploadsK = 700;
  r.DownloadsK = 800;
  r.TodaysK = 9;
  r.TimeUsedToday = 12;
  r.ScreenLength = 24;
  r.LastPwChange = 2;
  r.FirstDate = "05-06-94";
  r.BirthDate = "07-08-70";
  r.SubDate = "31-12-99";
  r.Language = 1;
  r.Forward = "";
  r.LastMsgArea = 4;
  r.LastFileArea = 5;
  r.Protocol = 'Z';
  r.LastFileGroup = 6;
  r.LastDobCheck = 7;
  r.Sex = 'M';
  r.CarriedNumber = 321;
  r.LastMessageGroup = 8;
  r.CombinedScanOnly = true;
  r.Password = "SECRET";
  return r;
}

// A text that names its field: "F" and the number, then dots to the width.
inline std::string Marked(int field, size_t width) {
  std::string s = "F" + std::to_string(field) + ".";
  s.resize(width, '.');
  return s;
}

class EditorTest : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  std::string usersPath;

  void SetUp() override {
    ResetAll();
    gLine = FakeLine{};
    gLog.clear();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir = std::filesystem::path(TAMLEX_BINARY_DIR) / "editor_tests" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Five empty sections: the pictures are data, the tests look at the fields.
    WriteFile(dir / "Screen.dat", std::string(5, '\xfd'));
    SessionState().localMode = true;
    SessionState().securityLevel = 65535;
    EditorSettingsMutable() = EditorSettings{};
    EditorSettingsMutable().viewOnly = false;
    EditorSettingsMutable().confirmEachChange = false;
    EditorSettingsMutable().screenFile = (dir / "Screen.dat").string();
    EditorSettingsMutable().logRecordOpened = LogOpened;
    EditorSettingsMutable().logFieldChange = LogChange;
    EditorSettingsMutable().logPasswordChanged = LogPasswordChanged;
    EditorSettingsMutable().logSaved = LogSaved;
    EditorSettingsMutable().logNotSaved = LogNotSaved;
    EditorSettingsMutable().logSaveFailed = LogSaveFailed;
    PostcodeBind((dir / "PostCode.DAT").string(), EditorRedrawAfterDialog);
  }

  static void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
  }
  static std::string ReadFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Writes the users (record 1 first) over bytes that are not all zero, so that
  // a byte the program must leave alone shows when it is touched.
  void WriteUsers(const std::vector<UserRecord>& users) {
    std::string bytes(users.size() * kUserRecordSize, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    for (size_t u = 0; u < users.size(); ++u) {
      UserRecordEncode(users[u], reinterpret_cast<uint8_t*>(&bytes[u * kUserRecordSize]));
      // The plain-text password is only ever read; put it where the host keeps it.
      const std::string& pw = users[u].Password;
      bytes[u * kUserRecordSize + 969] = static_cast<char>(pw.size());
      bytes.replace(u * kUserRecordSize + 970, pw.size(), pw);
    }
    usersPath = (dir / "USERS.BBS").string();
    WriteFile(usersPath, bytes);
    UserFileBind(usersPath);
    UserFileSetProgress({ConsoleSetColours, ConsoleWriteAt, ConsoleGotoXY});
  }
  std::string UsersBytes() const { return ReadFile(usersPath); }
  UserRecord FileRecord(uint32_t number) const {
    const std::string bytes = UsersBytes();
    UserRecord r;
    UserRecordDecode(reinterpret_cast<const uint8_t*>(&bytes[(number - 1) * kUserRecordSize]), r);
    return r;
  }

  // The caller's line in place of a local session.
  static void UseCallerLine() {
    SessionState().localMode = false;
    PortMutable().driverKind = kDriverFossil;
    IntSetHandler(0x14, FakeFossil);
  }
  static void CallerKeys(const std::string& keys) { CallerKeysAt(keys, 0); }
  // Keys that arrive once the test clock reaches atMs.
  static void CallerKeysAt(const std::string& keys, uint64_t atMs) {
    for (char c : keys) gLine.incoming.push_back({static_cast<uint8_t>(c), atMs});
  }
  static void LocalKeys(const std::string& keys) { KeyboardScriptAppend(keys); }

  // Runs fn until the keys run out; true when it returned by itself.
  template <typename Fn>
  static bool RunKeys(Fn&& fn) {
    try {
      fn();
    } catch (const KeysExhausted&) {
      return false;
    }
    return true;
  }
  bool Open(const std::string& name) {
    return RunKeys([&] { OpenEditor(name, true, 0); });
  }

  // The local screen, n characters from column, row.
  static std::string Local(int column, int row, size_t n) {
    return ScreenRowText(row).substr(static_cast<size_t>(column - 1), n);
  }
  // The caller's screen as drawn by everything sent so far.
  static std::string Remote(int column, int row, size_t n) {
    static RemoteScreen screen;
    screen.Feed(gLine.sent);
    return screen.Text(column, row, n);
  }
};

// Local key codes as the console delivers them from the scripted keyboard.
inline std::string Up() { return KeyExtended(kScanUp); }
inline std::string Down() { return KeyExtended(kScanDown); }
inline std::string Left() { return KeyExtended(kScanLeft); }
inline std::string Right() { return KeyExtended(kScanRight); }
inline std::string F1() { return KeyExtended(kScanF1); }
inline std::string F5() { return KeyExtended(kScanF5); }

}  // namespace edtest
