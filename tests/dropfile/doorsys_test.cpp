// DOOR.SYS as host BBSes write it: the six facts taken from lines 1 to 20, the
// line ends of both kinds, short and missing files.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "dropfile_fixture.h"
#include "door/dropfile/session_state.h"
#include "platform/local/screen_state.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::dropfile;

namespace {

// A 52-line DOOR.SYS as a typical host writes it for a caller on COM2.
const std::vector<std::string> kDoorSys52 = {
    "COM2:", "19200", "8", "1", "19200", "Y", "Y", "Y", "Y", "JOHN DOE", "Leeds, UK",
    "0113 496 0000", "0113 496 0001", "", "20", "42", "12-20-26", "3600", "60", "GR", "24",
    "N", "1,2,3", "1", "12-31-99", "17", "Z", "3", "11", "0", "9999", "01-02-70",
    "C:\\RA\\", "C:\\RA\\", "Jane Sysop", "JD", "00:00", "Y", "Y", "Y", "7", "0",
    "12-19-26", "16:05", "10:12", "9999", "0", "120", "640", "Hello", "4", "12"};

// The defaults are the facts expected from the unmodified sample file, so a row states only what
// its change alters. Rows fill the fields by position: to reach a later field, a row must repeat
// the defaults before it, and reordering the fields would silently change what the rows mean.
struct DoorSysCase {
  const char* name;
  std::map<int, std::string> lines;  // replaced lines, 1-based
  size_t keepLines = 52;             // a short file keeps only this many
  uint8_t comPort = 2;
  bool localMode = false;
  int32_t connectSpeed = 19200;
  const char* first = "JOHN";
  const char* last = "DOE";
  uint16_t securityLevel = 20;
  uint8_t graphicsMode = kGraphicsAnsi;
};

// The file's bytes with the given line end.
std::string Compose(const DoorSysCase& c, const std::string& lineEnd) {
  std::string text;
  // Stops at the shorter of the sample and keepLines, so a replacement for a line past keepLines
  // has no effect. With keepLines 0 the text is empty, and the file then exists but holds no
  // bytes.
  for (size_t i = 0; i < kDoorSys52.size() && i < c.keepLines; ++i) {
    auto it = c.lines.find(static_cast<int>(i + 1));
    // The map counts lines from 1 and the vector from 0. Each kept line gets the line end, the
    // last one included.
    text += (it != c.lines.end() ? it->second : kDoorSys52[i]) + lineEnd;
  }
  return text;
}

// Nine characters over the 31 that a name keeps. It has to be defined above the table, whose
// initializer reads it at start-up. Parentheses matter too: braces would make a two-character
// string.
const std::string kLongWord(40, 'A');

const DoorSysCase kCases[] = {
    {"typical host file", {}},
    {"COM0: is a local session", {{1, "COM0:"}}, 52, 0, true},
    {"COM2 without colon", {{1, "COM2"}}},
    {"COM10: reads as no number", {{1, "COM10:"}}, 52, 0, true},
    {"COM9:", {{1, "COM9:"}}, 52, 9},
    {"speed with a trailing space", {{5, "38400 "}}, 52, 2, false, 0},
    {"speed in hex", {{5, "$E100"}}, 52, 2, false, 57600},
    {"name with two spaces", {{10, "JOHN VAN DOE"}}, 52, 2, false, 19200, "JOHN", "VANDOE"},
    {"name without a space", {{10, "MADONNA"}}, 52, 2, false, 19200, "MADONNA", ""},
    {"name case kept", {{10, "john doe"}}, 52, 2, false, 19200, "john", "doe"},
    {"names cut to 31", {{10, kLongWord + " " + kLongWord}}, 52, 2, false, 19200,
     "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
    {"security level 255", {{15, "255"}}, 52, 2, false, 19200, "JOHN", "DOE", 255},
    {"security level keeps 16 bits", {{15, "70000"}}, 52, 2, false, 19200, "JOHN", "DOE", 4464},
    {"lower-case gr is plain", {{20, "gr"}}, 52, 2, false, 19200, "JOHN", "DOE", 20, kGraphicsPlain},
    {"NG is plain", {{20, "NG"}}, 52, 2, false, 19200, "JOHN", "DOE", 20, kGraphicsPlain},
    {"RIP", {{20, "RIP"}}, 52, 2, false, 19200, "JOHN", "DOE", 20, kGraphicsRip},
    {"GR with a trailing space is plain", {{20, "GR "}}, 52, 2, false, 19200, "JOHN", "DOE", 20,
     kGraphicsPlain},
    {"short file", {}, 6, 2, false, 19200, "", "", 0, kGraphicsPlain},
    {"empty file", {}, 0, 0, true, 0, "", "", 0, kGraphicsPlain},
    {"twenty lines exactly", {}, 20},
};

}  // namespace

using DoorSysTest = DropFileTest;

TEST_F(DoorSysTest, ReadsTheSixFactsWithEitherLineEnd) {
  for (const char* lineEnd : {"\r\n", "\n"}) {
    for (const DoorSysCase& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (lineEnd[0] == '\r' ? " (CR LF)" : " (LF)"));
      // All rows share one test body, so without these resets a fact left by the previous row
      // could pass for one just read, and the screen row and bell count checked below would not
      // start afresh.
      SessionReset();
      ScreenReset();
      WriteFile("node1/DOOR.SYS", Compose(c, lineEnd));
      SessionState().dropFileKind = kDoorSys;
      SessionState().dropFilePath = "C:\\NODE1\\";
      SessionState().sysopFirstName = "Jane";
      // Neither number is an expected connect speed. 9600 must survive the read, while 1234 must
      // be replaced even where the result is 0, as with the empty file.
      SessionState().lockedSpeed = 9600;
      SessionState().connectSpeed = 1234;
      // A result of -1 means the reader returned normally; the missing file test gets the exit
      // code 0 instead. A failure here ends the whole test, skipping the remaining rows.
      ASSERT_EQ(RunUntilHalt([] { ReadDropFile(); }), -1);
      EXPECT_EQ(SessionState().comPort, c.comPort);
      EXPECT_EQ(SessionState().localMode, c.localMode);
      EXPECT_EQ(SessionState().connectSpeed, c.connectSpeed);
      EXPECT_EQ(SessionState().callerFirstName, c.first);
      EXPECT_EQ(SessionState().callerLastName, c.last);
      EXPECT_EQ(SessionState().securityLevel, c.securityLevel);
      EXPECT_EQ(SessionState().graphicsMode, c.graphicsMode);
      // Fields the reader does not own stay as they were.
      EXPECT_EQ(SessionState().sysopFirstName, "Jane");
      EXPECT_EQ(SessionState().lockedSpeed, 9600);
      EXPECT_EQ(Row(1), "Opening \"DOOR.SYS\".");
      EXPECT_EQ(ScreenMutable().bells, 0);
    }
  }
}

TEST_F(DoorSysTest, FileNameIsFoundWithoutRegardToCase) {
  // The file is lower case on disk while the reader asks for DOOR.SYS, so an exact-case open on a
  // case-sensitive file system would miss it.
  WriteFile("door.sys", Compose(kCases[0], "\r\n"));
  SessionState().dropFileKind = kDoorSys;
  SessionState().dropFilePath = "C:\\";
  ASSERT_EQ(RunUntilHalt([] { ReadDropFile(); }), -1);
  EXPECT_EQ(SessionState().comPort, 2);
  EXPECT_EQ(SessionState().callerFirstName, "JOHN");
}

TEST_F(DoorSysTest, MissingFileEndsTheProgramAfterTheErrorLine) {
  SessionState().dropFileKind = kDoorSys;
  SessionState().dropFilePath = "C:\\NOWHERE\\";
  // The wait is compared for exactly 2000 ms, which works only because this clock is test time and
  // not the machine's.
  const uint64_t start = ClockMs();
  EXPECT_EQ(RunUntilHalt([] { ReadDropFile(); }), 0);
  EXPECT_EQ(ClockMs() - start, 2000u);
  EXPECT_EQ(Row(1), "Opening \"DOOR.SYS\".");
  EXPECT_EQ(Row(2), "ERROR: Cannot load DOOR.SYS");
  EXPECT_EQ(ScreenMutable().bells, 4);
  // A failed open must leave the caller's facts at their starting values, which this test relies
  // on since it sets neither of them itself.
  EXPECT_EQ(SessionState().comPort, 0);
  EXPECT_TRUE(SessionState().callerFirstName.empty());
}
