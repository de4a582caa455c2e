// DOOR.SYS as host BBSes write it: the facts taken from lines 1 to 20, the
// line ends of both kinds, short and missing files.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "dropfile_fixture.h"
#include "door/dropfile/session_testing.h"
#include "platform/local/screen_testing.h"

namespace {

// A 52-line DOOR.SYS as a typical host writes it for a caller on COM2.
const std::vector<std::string> kDoorSys52 = {
    "COM2:", "19200", "8", "1", "19200", "Y", "Y", "Y", "Y", "JOHN DOE", "Leeds, UK",
    "0113 496 0000", "0113 496 0001", "", "20", "42", "12-20-26", "3600", "60", "GR", "24",
    "N", "1,2,3", "1", "12-31-99", "17", "Z", "3", "11", "0", "9999", "01-02-70",
    "C:\\RA\\", "C:\\RA\\", "Jane Sysop", "JD", "00:00", "Y", "Y", "Y", "7", "0",
    "12-19-26", "16:05", "10:12", "9999", "0", "120", "640", "Hello", "4", "12"};

struct DoorSysCase {
  const char* name = "";
  std::map<int, std::string> lines = {};  // replaced lines, 1-based
  size_t keepLines = 52;             // a short file keeps only this many
  uint8_t comPort = 2;
  bool localMode = false;
  int32_t connectSpeed = 19200;
  const char* first = "JOHN";
  const char* last = "DOE";
  uint16_t securityLevel = 20;
  uint8_t graphicsMode = kGraphicsAnsi;
  int32_t minutesLeft = 60;
};

// The file's bytes with the given line end.
std::string Compose(const DoorSysCase& c, const std::string& lineEnd) {
  // Replacement keys count from 1, hence i + 1. With keepLines 0 the text is empty, which
  // WriteFile turns into an existing file of no bytes, a different case from a missing one.
  std::string text;
  for (size_t i = 0; i < kDoorSys52.size() && i < c.keepLines; ++i) {
    auto it = c.lines.find(static_cast<int>(i + 1));
    text += (it != c.lines.end() ? it->second : kDoorSys52[i]) + lineEnd;
  }
  return text;
}

// Forty characters against the 31 a name keeps. It must be defined before kCases, which builds
// strings from it during initialisation.
const std::string kLongWord(40, 'A');

const DoorSysCase kCases[] = {
    {.name = "typical host file"},
    {.name = "COM0: is a local session", .lines = {{1, "COM0:"}}, .comPort = 0, .localMode = true},
    {.name = "COM2 without colon", .lines = {{1, "COM2"}}},
    {.name = "COM10: reads as no number", .lines = {{1, "COM10:"}}, .comPort = 0, .localMode = true},
    {.name = "COM9:", .lines = {{1, "COM9:"}}, .comPort = 9},
    {.name = "speed with a trailing space", .lines = {{5, "38400 "}}, .connectSpeed = 0},
    {.name = "speed in hex", .lines = {{5, "$E100"}}, .connectSpeed = 57600},
    {.name = "name with two spaces", .lines = {{10, "JOHN VAN DOE"}}, .last = "VANDOE"},
    {.name = "name without a space", .lines = {{10, "MADONNA"}}, .first = "MADONNA", .last = ""},
    {.name = "name case kept", .lines = {{10, "john doe"}}, .first = "john", .last = "doe"},
    {.name = "names cut to 31", .lines = {{10, kLongWord + " " + kLongWord}},
     .first = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", .last = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
    {.name = "security level 255", .lines = {{15, "255"}}, .securityLevel = 255},
    {.name = "security level keeps 16 bits", .lines = {{15, "70000"}}, .securityLevel = 4464},
    {.name = "lower-case gr is plain", .lines = {{20, "gr"}}, .graphicsMode = kGraphicsPlain},
    {.name = "NG is plain", .lines = {{20, "NG"}}, .graphicsMode = kGraphicsPlain},
    {.name = "RIP", .lines = {{20, "RIP"}}, .graphicsMode = kGraphicsRip},
    {.name = "GR with a trailing space is plain", .lines = {{20, "GR "}},
     .graphicsMode = kGraphicsPlain},
    {.name = "no minutes left given", .lines = {{19, ""}}, .minutesLeft = 0},
    {.name = "negative minutes left", .lines = {{19, "-5"}}, .minutesLeft = 0},
    {.name = "minutes left with a unit", .lines = {{19, "60 min"}}, .minutesLeft = 0},
    {.name = "seconds line is not the minutes", .lines = {{18, "90"}, {19, "2"}}, .minutesLeft = 2},
    {.name = "short file", .keepLines = 6, .first = "", .last = "", .securityLevel = 0,
     .graphicsMode = kGraphicsPlain, .minutesLeft = 0},
    {.name = "empty file", .keepLines = 0, .comPort = 0, .localMode = true, .connectSpeed = 0,
     .first = "", .last = "", .securityLevel = 0, .graphicsMode = kGraphicsPlain, .minutesLeft = 0},
    {.name = "twenty lines exactly", .keepLines = 20},
};

}  // namespace

using DoorSysTest = DropFileTest;

// Writes and reads every case twice, once for each line end; a carriage return left on a line
// would spoil the exact matches, such as GR.
TEST_F(DoorSysTest, ReadsTheCallersFactsWithEitherLineEnd) {
  for (const char* lineEnd : {"\r\n", "\n"}) {
    for (const DoorSysCase& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (lineEnd[0] == '\r' ? " (CR LF)" : " (LF)"));
      StartSession();
      WriteFile("node1/DOOR.SYS", Compose(c, lineEnd));
      // Neither value comes from the file. The name must survive the read, while 999 must be
      // replaced even where the expected minutes are 0.
      SessionState().sysopFirstName = "Jane";
      SessionState().minutesLeft = 999;
      ASSERT_EQ(RunUntilHalt([] { ReadDropFile(); }), -1);
      EXPECT_EQ(SessionState().comPort, c.comPort);
      EXPECT_EQ(SessionState().localMode, c.localMode);
      EXPECT_EQ(SessionState().connectSpeed, c.connectSpeed);
      EXPECT_EQ(SessionState().callerFirstName, c.first);
      EXPECT_EQ(SessionState().callerLastName, c.last);
      EXPECT_EQ(SessionState().securityLevel, c.securityLevel);
      EXPECT_EQ(SessionState().graphicsMode, c.graphicsMode);
      EXPECT_EQ(SessionState().minutesLeft, c.minutesLeft);
      // Fields the reader does not own stay as they were.
      EXPECT_EQ(SessionState().sysopFirstName, "Jane");
      EXPECT_EQ(SessionState().lockedSpeed, 9600);
      EXPECT_EQ(Row(1), "Opening \"DOOR.SYS\".");
      // The bell belongs to the failed load, which rings it four times.
      EXPECT_EQ(ScreenMutable().bells, 0);
    }
  }
}

// The file lies in the root of drive C: in lower case while the reader opens DOOR.SYS.
// StartSession is not used because it would point the path at C:\NODE1\, so kind and path are set
// by hand.
TEST_F(DoorSysTest, FileNameIsFoundWithoutRegardToCase) {
  WriteFile("door.sys", Compose(kCases[0], "\r\n"));
  SessionState().dropFileKind = kDoorSys;
  SessionState().dropFilePath = "C:\\";
  ASSERT_EQ(RunUntilHalt([] { ReadDropFile(); }), -1);
  EXPECT_EQ(SessionState().comPort, 2);
  EXPECT_EQ(SessionState().callerFirstName, "JOHN");
}

// No file is written and the folder does not exist either. The door shows the error, rings, waits
// two seconds and ends with code 0, so the exit code alone does not tell a failed load from a
// normal end.
TEST_F(DoorSysTest, MissingFileEndsTheProgramAfterTheErrorLine) {
  SessionState().dropFileKind = kDoorSys;
  SessionState().dropFilePath = "C:\\NOWHERE\\";
  // Taken before the run, so the pause is measured as a difference and does not depend on where
  // the clock starts.
  const uint64_t start = ClockMs();
  EXPECT_EQ(RunUntilHalt([] { ReadDropFile(); }), 0);
  EXPECT_EQ(ClockMs() - start, 2000u);
  EXPECT_EQ(Row(1), "Opening \"DOOR.SYS\".");
  EXPECT_EQ(Row(2), "ERROR: Cannot load DOOR.SYS");
  EXPECT_EQ(ScreenMutable().bells, 4);
  // Still the values from the reset, as nothing was read.
  EXPECT_EQ(SessionState().comPort, 0);
  EXPECT_TRUE(SessionState().callerFirstName.empty());
}
