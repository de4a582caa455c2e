// DoorInit end to end in-process: local and maintenance starts, a caller on a
// FOSSIL line, and a line that cannot be opened.
#include <gtest/gtest.h>

#include "door/console/watch.h"
#include "platform/local/keyboard.h"
#include "startup_fixture.h"
#include "door/console/console_testing.h"
#include "door/dropfile/session_testing.h"
#include "platform/local/screen_testing.h"
#include "serial/port_testing.h"

namespace {

int gSlices = 0;
void CountSlice(Registers&) { ++gSlices; }

class DoorInitTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    gSlices = 0;
    // The idle interrupt only counts here: a test's idle wait with an empty
    // keyboard script would report the script as run out.
    IntSetHandler(0x28, CountSlice);
    WriteFile("Tamlex.Cfg", "");
  }
  // Before each case of a table: every module back to its start, the idle
  // interrupt counting again and the fake FOSSIL on its vector.
  void NextCase() {
    ResetModules();
    IntSetHandler(0x28, CountSlice);
    InstallFakeFossil();
  }
  int Run(const std::vector<std::string>& params) {
    ParamsSet(params);
    return RunUntilHalt([this] { DoorInit("C:\\Tamlex.Cfg", config_); });
  }
};

const std::string kBoxRule(31, '\xC4');

}  // namespace

TEST_F(DoorInitTest, LocalLogonStartsAtSevenOnBlack) {
  ScreenWrite("left over from the BBS");
  ConsoleMutable().stopFlag = true;
  ConsoleMutable().stackedInput = "a;b";
  ConsoleMutable().currentForeground = 12;
  KeyboardScript("\r");
  DetectMultitasker();  // the platform's own handlers: a plain machine
  ASSERT_EQ(Run({"/L"}), -1);
  EXPECT_EQ(gSlices, 1);  // the start-up ends with one time slice

  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(2), "\xDA" + kBoxRule + "\xBF");
  EXPECT_EQ(Row(3), "\xB3          Local Logon          \xB3");
  EXPECT_EQ(Row(4), "\xC0" + kBoxRule + "\xD9");
  EXPECT_EQ(Row(5), "");
  EXPECT_EQ(Row(6), "Please enter your name below (or leave blank for Jane Sysop):");
  EXPECT_EQ(Row(7), ">");
  EXPECT_EQ(Row(8), "No Multiplexer Detected");
  EXPECT_EQ(ScreenMutable().cells[7][0].attr, 0x02);
  for (int r = 9; r <= 25; ++r) EXPECT_EQ(Row(r), "") << "row " << r;
  EXPECT_EQ(ScreenMutable().cursorRow, 9);

  EXPECT_EQ(ScreenMutable().attr, 0x07);
  EXPECT_EQ(ConsoleMutable().currentForeground, 7);
  EXPECT_EQ(ConsoleMutable().currentBackground, 0);
  EXPECT_EQ(ScreenMutable().winTop, 1);
  EXPECT_EQ(ScreenMutable().winBottom, 24);
  EXPECT_FALSE(ConsoleMutable().stopFlag);
  EXPECT_TRUE(ConsoleMutable().stackedInput.empty());
  EXPECT_FALSE(ConsoleMutable().portInUse);
  EXPECT_EQ(SessionState().callerFirstName, "JANE");
  EXPECT_EQ(SessionState().callerLastName, "SYSOP");
  EXPECT_EQ(SessionState().graphicsMode, kGraphicsAnsi);
  EXPECT_EQ(ExitProcGet(), &DoorShutdown);

  // The key wait's time slice is the multitasker's.
  ConsoleTimeSlice();
  EXPECT_EQ(gSlices, 2);
}

TEST_F(DoorInitTest, LocalStartsNeverTouchTheLine) {
  struct {
    const char* name;
    std::vector<std::string> params;
    const char* doorSys20;  // line 20 of a local DOOR.SYS, when one is read
    uint8_t kind;
    uint8_t graphics;
    const char* first;
    const char* environmentRow;  // where the multitasker line lands
    int row;
  } const kCases[] = {
      {"local logon", {"/L"}, nullptr, kLocalLogon, kGraphicsAnsi, "JANE", "No Multiplexer Detected", 8},
      {"local logon with /R", {"/L", "/R"}, nullptr, kLocalLogon, kGraphicsRip, "JANE",
       "No Multiplexer Detected", 8},
      {"maintenance", {"/F"}, nullptr, kMaintenanceLogon, kGraphicsAnsi, "SYSTEM",
       "No Multiplexer Detected", 1},
      {"maintenance wins over local", {"/L", "/H", "/R"}, nullptr, kMaintenanceLogon, kGraphicsRip,
       "SYSTEM", "No Multiplexer Detected", 1},
      {"DOOR.SYS on COM0:", {}, "NG", kDoorSys, kGraphicsPlain, "JOHN", "No Multiplexer Detected", 2},
      {"DOOR.SYS on COM0: with /R", {"/R"}, "GR", kDoorSys, kGraphicsRip, "JOHN",
       "No Multiplexer Detected", 2},
  };
  InstallFakeFossil();
  config_.UseFossilDriver = true;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    NextCase();
    if (c.doorSys20) WriteDoorSys("COM0:", "19200", c.doorSys20);
    KeyboardScript("\r");
    const uint64_t start = ClockMs();
    ASSERT_EQ(Run(c.params), -1);
    EXPECT_EQ(SessionState().dropFileKind, c.kind);
    EXPECT_EQ(SessionState().graphicsMode, c.graphics);
    EXPECT_EQ(SessionState().callerFirstName, c.first);
    EXPECT_TRUE(SessionState().localMode);
    EXPECT_TRUE(gFake.functions.empty());
    EXPECT_STREQ(CallerCharsetName(), "");
    EXPECT_EQ(Row(c.row), c.environmentRow);
    EXPECT_EQ(ClockMs(), start);
  }
}

// What a caller's terminal is sent at start when it answers nothing.
const std::string kAsked = "\x1b[0;30m\r\n\xc3\xa4\x1b[!\x1b[6n\r\x1b[K\r\n";

TEST_F(DoorInitTest, CallerOnAFossilLine) {
  struct {
    const char* name;
    std::vector<std::string> params;
    bool useFossilDriver, fossilPreset;
    const char* graphics;
    const char* functions;
    uint8_t lineByte;
    std::string sent;
    uint8_t graphicsAfter;
  } const kCases[] = {
      // The terminal answers nothing: the queries with the character set probe,
      // erased again, and code page 437.
      {"drop-file speed", {}, 1, 0, "GR", "1B 05 04 00", 0x03, kAsked + "\x1b[44m\x1b[32;40m\x1b[1;32m\x1b[0m",
       kGraphicsAnsi},
      {"locked speed", {"/B38400"}, 1, 0, "GR", "1B 05 04 00", 0x23, kAsked + "\x1b[44m\x1b[32;40m\x1b[1;32m\x1b[0m",
       kGraphicsAnsi},
      {"host set the driver up", {}, 0, 1, "GR", "1B 09 0A", 0x00, kAsked + "\x1b[44m\x1b[32;40m\x1b[1;32m\x1b[0m",
       kGraphicsAnsi},
      {"plain terminal, /R has no effect", {"/R"}, 1, 0, "NG", "1B 05 04 00", 0x03,
       kAsked + "\x1b[32m\x1b[1;32m\x1b[0m", kGraphicsPlain},
      {"RIP from the drop file skips the RIP query, not the probe", {}, 1, 0, "RIP", "1B 05 04 00", 0x03,
       "\r\xc3\xa4\x1b[6n\r\x1b[K\x1b[32m\x1b[1;32m\x1b[0m", kGraphicsRip},
  };
  InstallFakeFossil();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    NextCase();
    PortDefaults();
    config_.UseFossilDriver = c.useFossilDriver;
    config_.FossilPreset = c.fossilPreset;
    WriteDoorSys("COM2:", "19200", c.graphics);
    ASSERT_EQ(Run(c.params), -1);
    EXPECT_FALSE(SessionState().localMode);
    EXPECT_TRUE(ConsoleMutable().portInUse);
    EXPECT_EQ(PortMutable().fossilPort, 1);
    EXPECT_EQ(ControlFunctions(), c.functions);
    EXPECT_EQ(gFake.lineByte, c.lineByte);
    EXPECT_EQ(gFake.sent, c.sent);
    EXPECT_EQ(SessionState().graphicsMode, c.graphicsAfter);
    EXPECT_EQ(SessionState().charsetChosenBy, kCharsetNoAnswer);
    EXPECT_STREQ(CallerCharsetName(), "CP437");
    EXPECT_EQ(ConsoleMutable().currentForeground, 7);
    EXPECT_EQ(ConsoleMutable().currentBackground, 0);
    // The environment and the driver's identity close the start-up screen.
    const int row = c.graphicsAfter == kGraphicsRip ? 2 : 5;
    EXPECT_EQ(Row(row), "No Multiplexer Detected");
    EXPECT_EQ(Row(row + 1), "Fake FOSSIL driver, revision 5");
    EXPECT_EQ(ScreenMutable().cells[row][0].attr, 0x0A);
  }
}

TEST_F(DoorInitTest, LineThatCannotBeOpenedEndsTheProgram) {
  struct {
    const char* name;
    const char* port;
    bool useFossilDriver;
    bool door32Beside;  // a DOOR32.SYS lies beside DOOR.SYS
    std::vector<std::string> rows;  // rows 2 on
  } const kCases[] = {
      {"FOSSIL not answering", "COM1:", 1, false,
       {"", "Fossil was not initialized properly! You should change to INTERNAL",
        "communications routines.", "Tamlex: COM1 could not be opened"}},
      {"UART port that does not exist", "COM5:", 0, false,
       {"", "Tamlex: the built-in UART driver serves COM1 to COM4, not COM5: set UseFossilDri",
        "ver=yes in Tamlex.CFG (tamlex-setup) for COM5 to COM9"}},
      {"a port with no line", "COM1:", 0, false,
       {"", "Tamlex: COM1 has no line: set TAMLEX_COM1 to a device path, stdio, fd:N, tcp:HOS",
        "T:PORT or listen:HOST:PORT"}},
      {"a port with no line, and DOOR32.SYS beside", "COM1:", 0, true,
       {"", "Tamlex: COM1 has no line: set TAMLEX_COM1 to a device path, stdio, fd:N, tcp:HOS",
        "T:PORT or listen:HOST:PORT", "Tamlex: DOOR32.SYS lies beside DOOR.SYS: /P<dir>/DOOR32.SYS reads it instead"}},
      {"FOSSIL not answering, DOOR32.SYS beside: there is a line", "COM1:", 1, true,
       {"", "Fossil was not initialized properly! You should change to INTERNAL",
        "communications routines.", "Tamlex: COM1 could not be opened"}},
  };
  InstallFakeFossil();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    NextCase();  // the emulated UART and the line too: each case opens its port afresh
    PortDefaults();
    gFake.answersInit = false;
    config_.UseFossilDriver = c.useFossilDriver;
    WriteDoorSys(c.port, "19200", "GR");
    std::filesystem::remove(dir_ / "door32.sys");
    if (c.door32Beside) WriteFile("door32.sys", "2\r\n7\r\n");
    EnvOverride("TAMLEX_COM1", c.useFossilDriver ? "fd:7" : "");
    const uint64_t start = ClockMs();
    const size_t wordsBefore = ProgramLastWordsList().size();
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(ClockMs() - start, 3000u);
    EXPECT_FALSE(ConsoleMutable().portInUse);
    EXPECT_EQ(Row(1), "Opening \"DOOR.SYS\".");
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(Row(static_cast<int>(i) + 2), c.rows[i]);
    for (int r = static_cast<int>(c.rows.size()) + 2; r <= 24; ++r) EXPECT_EQ(Row(r), "") << "row " << r;
    EXPECT_EQ(gFake.sent, "");  // the caller is sent nothing
    // What the screen says is also the program's last words.
    std::string words;
    for (size_t i = wordsBefore; i < ProgramLastWordsList().size(); ++i) words += ProgramLastWordsList()[i];
    std::string shown;
    for (size_t i = 1; i < c.rows.size(); ++i) shown += c.rows[i];
    EXPECT_EQ(words, shown);
  }
}
