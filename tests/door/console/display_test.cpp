// Display of text files: sections, variants by graphics level, the missing-file
// line, pause and break keys, and the colour left behind.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console_fixture.h"
#include "platform/local/keyboard.h"
#include "door/console/console_testing.h"
#include "door/dropfile/session_testing.h"
#include "platform/local/screen_testing.h"

namespace {

namespace fs = std::filesystem;

class DisplayTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    SessionState().graphicsMode = kGraphicsAnsi;
    old_ = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "tamlex-display-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
  }
  // Clean console and an empty directory for the next row of a table.
  void Fresh() {
    ConsoleTest::SetUp();
    SessionState().graphicsMode = kGraphicsAnsi;
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // Runs a display from a clean line and screen.
  void Show(uint8_t section, const std::string& name) {
    gLine.sent.clear();
    DisplayFile(section, name);
    EXPECT_FALSE(ConsoleMutable().ansiOnLocal);
  }
  fs::path old_, dir_;
};

const std::string kMark = "\xfd";

TEST_F(DisplayTest, ShowsOneSection) {
  struct {
    uint8_t section;
    const char* shown;
  } const cases[] = {{0, "zero"}, {1, "one"}, {2, "two"}, {3, ""}, {9, ""}};
  Write("Screen.dat", "zero" + kMark + "one" + kMark + "two" + kMark);
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.section));
    ScreenClearWindow();
    Show(c.section, "Screen.dat");
    EXPECT_EQ(gLine.sent, c.shown);
    EXPECT_EQ(ScreenRowText(1).substr(0, 5), (c.shown + std::string(5, ' ')).substr(0, 5));
    EXPECT_FALSE(ConsoleMutable().stopFlag);
  }
}

// Art ends its text with Ctrl-Z and a SAUCE record: nothing from the Ctrl-Z to
// the next mark is shown or sent, and the sections after it are found as before.
TEST_F(DisplayTest, CtrlZEndsTheSectionsText) {
  const std::string sauce = "SAUCE00" + std::string(121, 'x');
  Write("Screen.dat", "zero" + kMark + "art\x1a" + sauce + kMark + "two\x1a" + kMark + "three" + kMark +
                          "four");
  struct {
    uint8_t section;
    const char* shown;
  } const cases[] = {{0, "zero"}, {1, "art"}, {2, "two"}, {3, "three"}, {4, "four"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.section));
    ScreenClearWindow();
    Show(c.section, "Screen.dat");
    EXPECT_EQ(gLine.sent, c.shown);
    EXPECT_EQ(ScreenRowText(1), c.shown + std::string(80 - std::string(c.shown).size(), ' '));
  }
}

TEST_F(DisplayTest, FileWithoutMarksIsSectionZero) {
  Write("PLAIN.TXT", "line1\r\nline2\r\n");
  Show(0, "plain.txt");
  EXPECT_EQ(gLine.sent, "line1\r\nline2\r\n");
  EXPECT_EQ(ScreenRowText(2).substr(0, 5), "line2");
  EXPECT_EQ(ScreenMutable().cursorRow, 3);
}

// Each file holds its own name, so what the caller receives tells which was chosen.
TEST_F(DisplayTest, VariantFollowsTheGraphicsLevel) {
  struct {
    std::vector<std::string> files;
    uint8_t mode;
    const char* name;
    const char* shown;
  } const cases[] = {
      {{"NAME.ASC"}, kGraphicsAnsi, "NAME", "NAME.ASC"},
      {{"NAME.ANS", "NAME.ASC", "NAME"}, kGraphicsAnsi, "NAME", "NAME.ANS"},
      {{"NAME"}, kGraphicsAnsi, "NAME", "NAME"},
      {{"NAME.ANS", "NAME.ASC", "NAME"}, kGraphicsPlain, "NAME", "NAME"},
      {{"NAME.MUS", "NAME.ASC"}, kGraphicsRip, "NAME", "NAME.MUS"},
      {{"NAME.ANS", "NAME.MUS"}, kGraphicsRip, "NAME", "NAME.ANS"},
      {{"NAME.ASC"}, 2, "NAME", "NAME.ASC"},
      {{"NAME.ASC"}, 200, "NAME", "NAME.ASC"},  // a garbled level tries from the top
      {{"name.ans"}, kGraphicsAnsi, "Name", "name.ans"},
      {{"S.DAT", "S.DAT.ANS"}, kGraphicsAnsi, "S.DAT", "S.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Fresh();
    for (const std::string& f : c.files) Write(f, f);
    SessionState().graphicsMode = c.mode;
    Show(0, c.name);
    EXPECT_EQ(gLine.sent, c.shown);
    EXPECT_FALSE(ConsoleMutable().stopFlag);
  }
}

// No variant at all: the missing-file line on both sides and the stop flag, even
// when a file called ERROR is lying about.
TEST_F(DisplayTest, MissingFileReportsAndSetsTheStopFlag) {
  Write("ERROR", "not this");
  for (const char* name : {"NOPE", "Nope.dat"}) {
    SCOPED_TRACE(name);
    ConsoleMutable().stopFlag = false;
    ScreenClearWindow();
    Show(0, name);
    std::string line = std::string("File ") + name + " missing - please inform sysop";
    EXPECT_EQ(gLine.sent, line + "\r\n");
    EXPECT_EQ(ScreenRowText(1).substr(0, line.size()), line);
    EXPECT_TRUE(ConsoleMutable().stopFlag);
  }
  // The sysop learns where the files were looked for, once for each name
  // however often the screen is drawn again.
  Show(0, "NOPE");
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(tamlex::platform::dos::ProgramLastWordsList(),
            (std::vector<std::string>{"Tamlex: NOPE is missing: looked for it in " + here,
                                      "Tamlex: Nope.dat is missing: looked for it in " + here}));
}

struct KeyCase {
  const char* name;
  std::string lineKeys;  // from the caller
  size_t after;          // characters shown before the caller's keys arrive
  std::string localKeys;
  const char* sent;
  bool purged;
};

const KeyCase kKeyCases[] = {
    {"no key", "", 0, "", "abcdef", false},
    {"Ctrl-C breaks off", "\x03", 2, "", "ab\r\n", true},
    {"Ctrl-K breaks off", "\x0b", 3, "", "abc\r\n", true},
    {"another key is consumed", "x", 2, "", "abcdef", false},
    {"Ctrl-S pauses until a key", "\x13q", 2, "", "abcdef", false},
    {"Ctrl-C ends a pause", "\x13\x03", 2, "", "ab\r\n", true},
    {"local cursor-down breaks off", "", 0, KeyExtended(kScanDown), "\r\n", true},
    // Keys the door ignores, on either side, neither break nor hold the screen.
    {"local Home and Page Down are ignored", "", 0, KeyExtended(kScanHome) + KeyExtended(kScanPgDn), "abcdef",
     false},
    {"caller's Home and F2 are ignored", "\x1b[1~\x1bOQ", 2, "", "abcdef", false},
    // The caller's cursor-down decodes to the code of Ctrl-C; typed ahead while
    // a screen is drawn it is an ordinary key.
    {"caller's cursor-down is consumed", "\x1b[B", 2, "", "abcdef", false},
    {"caller's cursor-down resumes a pause", "\x13\x1bOB", 2, "", "abcdef", false},
};

TEST_F(DisplayTest, PauseAndBreakKeys) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Write("KEYS.TXT", "abcdef");
    LineQueue(c.lineKeys, c.after);
    KeyboardScript(c.localKeys);
    Show(0, "KEYS.TXT");
    EXPECT_EQ(gLine.sent, c.sent);
    EXPECT_EQ(LineGot(0x09), c.purged);
    EXPECT_TRUE(gLine.incoming.empty());
    EXPECT_EQ(KeyboardScriptLeft(), 0u);
  }
}

// Ctrl-S resumed by another Ctrl-S keeps the pause in hand: the next character
// waits for a key again (here none comes, so the scripted keyboard runs out).
TEST_F(DisplayTest, CtrlSTwiceWaitsBeforeEveryCharacter) {
  Write("KEYS.TXT", "abcdef");
  LineQueue("\x13\x13", 2);
  EXPECT_THROW(DisplayFile(0, "KEYS.TXT"), KeysExhausted);
  EXPECT_EQ(gLine.sent, "abc");
}

// A break in a local session leaves the port alone.
TEST_F(DisplayTest, LocalBreakDoesNotTouchThePort) {
  Local();
  Write("KEYS.TXT", "abcdef");
  KeyboardScript("\x03");
  Show(0, "KEYS.TXT");
  EXPECT_TRUE(gLine.functions.empty());
  EXPECT_EQ(ScreenRowText(1).substr(0, 2), "  ");
  EXPECT_EQ(ScreenMutable().cursorRow, 2);
}

// The file's colour codes reach a plain-text caller unchanged and do not move the
// tracker; the final foreground 7 is sent only when the tracker held another.
TEST_F(DisplayTest, FinalColourFollowsTheTracker) {
  struct {
    int trackerFg;
    const char* after;  // sent after the file's bytes
    uint8_t attr;       // local attribute at the end
  } const cases[] = {{7, "", 0x0E}, {2, "\x1b[0m", 0x07}};
  const std::string file = "\x1b[1;33mX";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trackerFg);
    Fresh();
    SessionState().graphicsMode = kGraphicsPlain;
    Write("COL.TXT", file);
    ConsoleSetForeground(c.trackerFg);
    Show(0, "COL.TXT");
    EXPECT_EQ(gLine.sent, file + c.after);
    EXPECT_EQ(ScreenMutable().attr, c.attr);
    EXPECT_EQ(ScreenMutable().cells[0][0].attr, 0x0E);
    EXPECT_EQ(ConsoleMutable().currentForeground, 7);
  }
}

TEST_F(DisplayTest, FileExistsTellsReadableFiles) {
  Write("Here.txt", "x");
  fs::create_directory(dir_ / "sub");
  EXPECT_TRUE(FileExists("HERE.TXT"));
  EXPECT_FALSE(FileExists("gone.txt"));
  EXPECT_FALSE(FileExists("sub\\gone.txt"));
}

}  // namespace
