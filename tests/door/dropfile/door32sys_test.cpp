// DOOR32.SYS as BBSes write it: comm type and handle, speed, the real name,
// level and emulation; the descriptor it hands over checked and bound to COM1;
// handles the door cannot use; which drop file wins when both are there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "dropfile_fixture.h"
#include "door/dropfile/session_testing.h"
#include "platform/line/channel.h"
#include "platform/local/screen_testing.h"

using namespace tamlex::platform::line;

namespace {

// Descriptors of each kind the handle line can name.
enum class Handle { kAsWritten, kSocket, kTerminal, kPipe, kFile, kClosed };

// An eleven-line DOOR32.SYS as a BBS writes it for a telnet caller; {fd} in
// line 2 stands for the descriptor the case hands over.
const std::vector<std::string> kDoor32 = {"2", "{fd}", "0", "Mystic BBS v1.12 A48", "17", "John Smith",
                                          "Johnny", "100", "546", "1", "3"};

// The defaults describe the unchanged kDoor32 on a telnet socket, so a row names only what it
// replaces and what then comes out differently. Fields up to com1 are input, the later ones the
// expected session and binding. The rows use designated initializers, which must follow the order
// of declaration here.
struct Door32Case {
  const char* name = "";
  std::map<int, std::string> lines = {};  // replaced lines, 1-based
  size_t keepLines = 11;
  Handle handle = Handle::kSocket;
  const char* com1 = "";  // TAMLEX_COM1
  uint8_t comPort = 1;
  bool localMode = false;
  const char* bound = "fd:{fd},telnet";  // COM1's binding for the run ("" none)
  // StartSession puts 1234 in the session, so an expected 0 shows that the reader wrote the field.
  int32_t connectSpeed = 0;
  const char* first = "John";
  const char* last = "Smith";
  uint16_t securityLevel = 100;
  uint8_t graphicsMode = kGraphicsAnsi;
  int32_t minutesLeft = 546;
};

const std::string kLong(40, 'N');

const Door32Case kCases[] = {
    {.name = "telnet socket"},
    {.name = "serial line on a terminal", .lines = {{1, "1"}, {3, "38400"}}, .handle = Handle::kTerminal,
     .bound = "fd:{fd}", .connectSpeed = 38400},
    {.name = "serial line on a socket", .lines = {{1, "1"}, {3, "115200"}}, .bound = "fd:{fd}",
     .connectSpeed = 115200},
    {.name = "local session", .lines = {{1, "0"}, {2, "0"}}, .handle = Handle::kAsWritten, .comPort = 0,
     .localMode = true, .bound = ""},
    {.name = "telnet with handle -1 and TAMLEX_COM1", .lines = {{2, "-1"}}, .handle = Handle::kAsWritten,
     .com1 = "listen:127.0.0.1:2323", .bound = "listen:127.0.0.1:2323"},
    {.name = "serial with handle 0 and TAMLEX_COM1", .lines = {{1, "1"}, {2, "0"}}, .handle = Handle::kAsWritten,
     .com1 = "/dev/ttyS0", .bound = "/dev/ttyS0"},
    {.name = "ASCII", .lines = {{10, "0"}}, .graphicsMode = kGraphicsPlain},
    {.name = "Avatar", .lines = {{10, "2"}}},
    {.name = "RIP", .lines = {{10, "3"}}, .graphicsMode = kGraphicsRip},
    {.name = "Max Graphics", .lines = {{10, "4"}}},
    {.name = "unknown emulation", .lines = {{10, "5"}}, .graphicsMode = kGraphicsPlain},
    {.name = "missing line 11", .keepLines = 10},
    {.name = "missing emulation", .keepLines = 9, .graphicsMode = kGraphicsPlain},
    {.name = "name without a space", .lines = {{6, "Sysop"}}, .first = "Sysop", .last = ""},
    {.name = "name with two spaces", .lines = {{6, "John van Doe"}}, .last = "vanDoe"},
    {.name = "names cut to 31", .lines = {{6, kLong + " " + kLong}}, .first = "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
     .last = "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"},
    {.name = "speed with a trailing space", .lines = {{3, "19200 "}}},
    {.name = "security level keeps 16 bits", .lines = {{8, "65636"}}, .securityLevel = 100},
    {.name = "no minutes left", .lines = {{9, "0"}}, .minutesLeft = 0},
    {.name = "minutes left that are no number", .lines = {{9, "none"}}, .minutesLeft = 0},
    {.name = "missing minutes left", .keepLines = 8, .graphicsMode = kGraphicsPlain, .minutesLeft = 0},
};

// Holds one real descriptor of each kind in Handle, opened anew for each test, because the reader
// tells sockets, terminals, pipes and files apart and a made-up number would not do.
class Door32SysTest : public DropFileTest {
 protected:
  void SetUp() override {
    DropFileTest::SetUp();
    int sv[2];
    // The other end stays open in peer_ until TearDown, so socket_ remains a connected socket
    // while the reader looks at it.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    socket_ = sv[0];
    peer_ = sv[1];
    // The door gets the terminal side of the pair. The master side is held open as well, since
    // closing it would hang up the terminal.
    ASSERT_EQ(openpty(&master_, &terminal_, nullptr, nullptr, nullptr), 0);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    pipeRead_ = p[0];
    pipeWrite_ = p[1];
    // Needs the base SetUp to have run, as that creates dir_. The file lies outside node1, so the
    // tests that remove that folder leave it alone.
    file_ = open((dir_ / "scratch").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file_, 0);
    // High enough that no descriptor the test opens meanwhile takes it.
    ASSERT_LT(fcntl(closed_, F_GETFD), 0);
  }
  // After a SetUp that stopped half-way some members are still -1, and close just fails on those.
  // closed_ is left out because it was never opened.
  void TearDown() override {
    for (int fd : {socket_, peer_, master_, terminal_, pipeRead_, pipeWrite_, file_}) close(fd);
    DropFileTest::TearDown();
  }
  int Fd(Handle h) const {
    switch (h) {
      case Handle::kSocket: return socket_;
      case Handle::kTerminal: return terminal_;
      case Handle::kPipe: return pipeRead_;
      case Handle::kFile: return file_;
      case Handle::kClosed: return closed_;
      default: return -1;
    }
  }
  // text with {fd} replaced by the descriptor of the handle's kind.
  std::string WithFd(std::string text, Handle h) const {
    const size_t at = text.find("{fd}");
    // The 4 is the length of "{fd}", and only the first one is replaced. If the socket is
    // descriptor 7, "fd:{fd},telnet" becomes "fd:7,telnet"; text without the placeholder comes
    // back unchanged. File lines, expected bindings and expected messages all go through here, so
    // they agree on the number.
    if (at != std::string::npos) text.replace(at, 4, std::to_string(Fd(h)));
    return text;
  }
  std::string Compose(const std::map<int, std::string>& lines, size_t keep, Handle h, const std::string& end) const {
    std::string text;
    for (size_t i = 0; i < kDoor32.size() && i < keep; ++i) {
      auto it = lines.find(static_cast<int>(i + 1));
      text += WithFd(it != lines.end() ? it->second : kDoor32[i], h) + end;
    }
    return text;
  }
  int socket_ = -1, peer_ = -1, master_ = -1, terminal_ = -1, pipeRead_ = -1, pipeWrite_ = -1, file_ = -1;
  int closed_ = 987;
};

// Runs the whole table once for each line end, starting every case from a fresh session so that no
// binding or name carries over.
TEST_F(Door32SysTest, ReadsTheLineAndTheCallerWithEitherLineEnd) {
  for (const char* end : {"\r\n", "\n"}) {
    for (const Door32Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (end[0] == '\r' ? " (CR LF)" : " (LF)"));
      StartSession();
      // Set after StartSession, because that resets every module and then has to map drive C:
      // again.
      if (*c.com1) EnvOverride("TAMLEX_COM1", c.com1);
      WriteFile("node1/DOOR32.SYS", Compose(c.lines, c.keepLines, c.handle, end));
      // -1 means that the reader returned without ending the program; a halt would give its exit
      // code. Row 3 is where the message about an unusable line starts, so a failure prints the
      // reason.
      ASSERT_EQ(RunUntilHalt([] { ReadDropFile(); }), -1) << ScreenRowText(3);
      EXPECT_EQ(SessionState().comPort, c.comPort);
      EXPECT_EQ(SessionState().localMode, c.localMode);
      EXPECT_EQ(ChannelPortValue(1), WithFd(c.bound, c.handle));
      EXPECT_EQ(SessionState().connectSpeed, c.connectSpeed);
      EXPECT_EQ(SessionState().callerFirstName, c.first);
      EXPECT_EQ(SessionState().callerLastName, c.last);
      EXPECT_EQ(SessionState().securityLevel, c.securityLevel);
      EXPECT_EQ(SessionState().graphicsMode, c.graphicsMode);
      EXPECT_EQ(SessionState().minutesLeft, c.minutesLeft);
      EXPECT_EQ(SessionState().lockedSpeed, 9600);  // not the reader's
      EXPECT_EQ(Row(1), "Opening \"DOOR32.SYS\".");
      // Row 2 is where a drop file that cannot be loaded is reported.
      EXPECT_EQ(Row(2), "");
      EXPECT_TRUE(ProgramLastWordsList().empty());
    }
  }
}

struct BadLine {
  const char* name;
  const char* commType;
  const char* handleLine;
  Handle handle;
  const char* says;
};

// Each refusal must end the door with code 0 and give the same sentence in three places: on
// stderr, on the local screen and in the program's last words.
TEST_F(Door32SysTest, LineItCannotUseEndsTheDoorWithOneClearLine) {
  const BadLine kBad[] = {
      {"descriptor not open", "2", "{fd}", Handle::kClosed,
       "Tamlex: DOOR32.SYS hands over descriptor {fd} as a telnet socket, but it is not open"},
      {"telnet on a file", "2", "{fd}", Handle::kFile,
       "Tamlex: DOOR32.SYS hands over descriptor {fd} as a telnet socket, but it is a file"},
      {"telnet on a terminal", "2", "{fd}", Handle::kTerminal,
       "Tamlex: DOOR32.SYS hands over descriptor {fd} as a telnet socket, but it is a terminal"},
      {"serial on a pipe", "1", "{fd}", Handle::kPipe,
       "Tamlex: DOOR32.SYS hands over descriptor {fd} as a serial line, but it is a pipe"},
      {"serial on a file", "1", "{fd}", Handle::kFile,
       "Tamlex: DOOR32.SYS hands over descriptor {fd} as a serial line, but it is a file"},
      {"-1 without TAMLEX_COM1", "2", "-1", Handle::kAsWritten,
       "Tamlex: DOOR32.SYS hands over no descriptor (-1) and TAMLEX_COM1 is not set: set it to stdio for a door "
       "run on the caller's terminal or to tcp:HOST:PORT for a socket door"},
      {"unknown comm type", "7", "{fd}", Handle::kSocket,
       "Tamlex: DOOR32.SYS comm type 7 is none of 0 (local), 1 (serial) and 2 (telnet)"},
  };
  for (const BadLine& b : kBad) {
    SCOPED_TRACE(b.name);
    StartSession();
    WriteFile("node1/DOOR32.SYS", Compose({{1, b.commType}, {2, b.handleLine}}, 11, b.handle, "\r\n"));
    const uint64_t start = ClockMs();
    // googletest allows one stderr capture at a time, so this has to be matched by
    // GetCapturedStderr before the next case begins.
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunUntilHalt([] { ReadDropFile(); }), 0);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ClockMs() - start, 3000u);  // the pause of a port that cannot be opened
    const std::string says = WithFd(b.says, b.handle);
    EXPECT_EQ(stderrText, says + "\n");
    EXPECT_EQ(Row(1), "Opening \"DOOR32.SYS\".");
    // The first two rows come with their trailing blanks and fill 160 columns, while Row(5) is
    // trimmed. A message of 90 characters is therefore padded with 70 blanks. The one about
    // TAMLEX_COM1 has 170, so its last ten characters stand on row 5 and it is compared unpadded;
    // the size test also keeps 160 - size from wrapping below zero.
    EXPECT_EQ(ScreenRowText(3) + ScreenRowText(4) + Row(5), says.size() > 160 ? says : says + std::string(160 - says.size(), ' '));
    EXPECT_EQ(ProgramLastWordsList(), std::vector<std::string>{says});
    EXPECT_EQ(ChannelPortValue(1), "");  // nothing bound
    // A refused line is silent, unlike a missing DOOR.SYS, which rings the bell.
    EXPECT_EQ(ScreenMutable().bells, 0);
  }
}

TEST_F(Door32SysTest, DoorSysKeepsFirstPlace) {
  struct Files {
    const char* name;
    const char* doorSys;    // file name written, "" none
    const char* door32Sys;
    const char* opening;
  } const kFiles[] = {
      {"both", "DOOR.SYS", "DOOR32.SYS", "Opening \"DOOR.SYS\"."},
      {"both in lower case", "door.sys", "door32.sys", "Opening \"DOOR.SYS\"."},
      {"only DOOR32.SYS, lower case", "", "door32.sys", "Opening \"DOOR32.SYS\"."},
      {"neither", "", "", "Opening \"DOOR.SYS\"."},
  };
  for (const Files& f : kFiles) {
    SCOPED_TRACE(f.name);
    // StartSession resets the modules but not the disk, so files from the case before would still
    // be found.
    std::filesystem::remove_all(dir_ / "node1");
    StartSession();
    // One line is enough to tell the files apart: COM2 here against port 1 and a bound socket from
    // DOOR32.SYS.
    if (*f.doorSys) WriteFile(std::string("node1/") + f.doorSys, "COM2:\r\n");
    if (*f.door32Sys) WriteFile(std::string("node1/") + f.door32Sys, Compose({}, 11, Handle::kSocket, "\r\n"));
    const bool neither = !*f.doorSys && !*f.door32Sys;
    EXPECT_EQ(RunUntilHalt([] { ReadDropFile(); }), neither ? 0 : -1);
    EXPECT_EQ(Row(1), f.opening);
    if (neither) {
      EXPECT_EQ(Row(2), "ERROR: Cannot load DOOR.SYS");
    } else if (*f.doorSys) {
      EXPECT_EQ(SessionState().comPort, 2);
      // An empty binding shows that the DOOR32.SYS beside it was not used.
      EXPECT_EQ(ChannelPortValue(1), "");
    } else {
      EXPECT_EQ(ChannelPortValue(1), "fd:" + std::to_string(socket_) + ",telnet");
    }
  }
}

// /P names a drop file as well as a directory: the file's directory and name,
// whatever its case, on the DOS drive or as a Linux path.
TEST_F(Door32SysTest, PNamesAFileOrADirectory) {
  // Both files are on disk in lower case while the table asks in upper case. DROP.TXT is taken as
  // a file because it exists; a name ending in DOOR.SYS needs no file.
  WriteFile("node1/door32.sys", "2\r\n");
  WriteFile("node1/drop.txt", "COM1:\r\n");
  const std::string host = dir_.string();
  struct {
    const char* value;
    std::string directory, name;
  } const kCases[] = {
      {"C:\\NODE1", "C:\\NODE1\\", ""},
      {"C:\\NODE1\\", "C:\\NODE1\\", ""},
      {"C:\\NODE1\\DOOR32.SYS", "C:\\NODE1\\", "DOOR32.SYS"},
      {"C:\\NODE1\\DROP.TXT", "C:\\NODE1\\", "DROP.TXT"},
      {"C:\\NODE2\\DOOR.SYS", "C:\\NODE2\\", "DOOR.SYS"},  // not there: named by its ending
      {"C:\\NODE2", "C:\\NODE2\\", ""},
      {"DOOR32.SYS", "", "DOOR32.SYS"},
      {"", "\\", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    std::string directory, name;
    DropFileLocation(c.value, directory, name);
    EXPECT_EQ(directory, c.directory);
    EXPECT_EQ(name, c.name);
  }
  std::string directory, name;
  // The folder and file exist as node1/door32.sys. The result keeps the spelling given and the
  // forward slashes.
  DropFileLocation(host + "/NODE1/DOOR32.SYS", directory, name);
  EXPECT_EQ(directory, host + "/NODE1/");
  EXPECT_EQ(name, "DOOR32.SYS");
}

// The drop file /P names is read whatever lies beside it: by its name, or, for
// another name, by its first line (a DOOR.SYS names its COM port there).
TEST_F(Door32SysTest, DropFileNamedByPIsTheOneRead) {
  struct {
    const char* name;
    const char* named;  // the value of /P under C:
    const char* file;   // written under node1 as a DOOR32.SYS, "" none
    const char* opening;
    bool door32;
  } const kCases[] = {
      {"DOOR32.SYS beside DOOR.SYS", "C:\\NODE1\\DOOR32.SYS", "door32.sys", "Opening \"DOOR32.SYS\".", true},
      {"DOOR.SYS beside DOOR32.SYS", "C:\\NODE1\\door.sys", "door32.sys", "Opening \"DOOR.SYS\".", false},
      {"another name, DOOR32.SYS inside", "C:\\NODE1\\NODE1.DRP", "node1.drp", "Opening \"DOOR32.SYS\".", true},
      {"another name, DOOR.SYS inside", "C:\\NODE1\\DOOR.DRP", "", "Opening \"DOOR.SYS\".", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "node1");
    StartSession();
    // Both DOOR.SYS forms are there in every case, so opening the wrong one shows up as port 2 or
    // as a missing binding.
    WriteFile("node1/DOOR.SYS", "COM2:\r\n");
    WriteFile("node1/DOOR.DRP", "COM2:\r\n");
    if (*c.file) WriteFile(std::string("node1/") + c.file, Compose({}, 11, Handle::kSocket, "\r\n"));
    DropFileLocation(c.named, SessionState().dropFilePath, SessionState().dropFileName);
    EXPECT_EQ(RunUntilHalt([] { ReadDropFile(); }), -1);
    EXPECT_EQ(Row(1), c.opening);
    EXPECT_EQ(SessionState().door32, c.door32);
    if (c.door32) {
      EXPECT_EQ(ChannelPortValue(1), "fd:" + std::to_string(socket_) + ",telnet");
    } else {
      EXPECT_EQ(SessionState().comPort, 2);
      EXPECT_EQ(ChannelPortValue(1), "");
    }
  }
  // A named file that is not there is a drop file that cannot be read.
  StartSession();
  // The location is settled first and the folder removed afterwards, so the failure comes from the
  // read. The error names the file asked for, not DOOR.SYS.
  DropFileLocation("C:\\NODE1\\DOOR32.SYS", SessionState().dropFilePath, SessionState().dropFileName);
  std::filesystem::remove_all(dir_ / "node1");
  EXPECT_EQ(RunUntilHalt([] { ReadDropFile(); }), 0);
  EXPECT_EQ(Row(2), "ERROR: Cannot load DOOR32.SYS");
}

}  // namespace
