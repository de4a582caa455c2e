// The caller's time with the shell's settings and its log, on the test clock:
// no key for TAMLEX_IDLE_SECONDS at the main prompt, on the form, in a field
// editor or in the exit dialog ends the session with nothing written; the time
// left from the drop file running out in the exit dialog does too; a save the
// caller confirms as the time runs out is written before the door ends.
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "door/console/watch.h"
#include "editor/editor_fixture.h"
#include "platform/dos/idle.h"
#include "app/app_testing.h"

using namespace edtest;
using namespace tamlex::app;

namespace {

constexpr uint64_t kSecond = 1000, kMinute = 60 * kSecond;

// The wait on the test clock: on to the caller's next key or to the wait's
// end; a wait for ever with no key to come means the test's keys ran out.
void SleepOnTestClock(int maxMs) {
  uint64_t until = maxMs >= 0 ? ClockMs() + static_cast<uint64_t>(maxMs) : UINT64_MAX;
  if (!gLine.incoming.empty()) until = std::min(until, gLine.incoming.front().atMs);
  if (until == UINT64_MAX) KeyboardCheckExhausted();
  if (until > ClockMs()) ClockAdvance(until - ClockMs());
}

class TimeOutTest : public EditorTest {
 protected:
  void SetUp() override {
    if (old_.empty()) old_ = std::filesystem::current_path();
    std::filesystem::current_path(old_);  // a case's fresh start removes the directory
    EditorTest::SetUp();
    std::filesystem::current_path(dir);  // the main prompt's Screen.dat
    WriteFile(dir / "Config.RA", std::string(4096, '\0'));
    EnvOverride("RA", dir.string() + "/");
    IdleSetHook(SleepOnTestClock);
    UseCallerLine();
    SessionState().callerFirstName = "JOHN";
    SessionState().callerLastName = "CALLER";
    WriteUsers({SampleUser("JOHN SMITH")});
    AppMutable().config.LogEnabled = true;
    AppMutable().config.LogFile = (dir / "Tamlex.log").string();
    LogLoad();
    EditorSettingsMutable().logRecordOpened = tamlex::app::LogRecordOpened;
    EditorSettingsMutable().logFieldChange = tamlex::app::LogFieldChange;
    EditorSettingsMutable().logSaved = tamlex::app::LogSaved;
    EditorSettingsMutable().logNotSaved = tamlex::app::LogNotSaved;
    EditorSettingsMutable().logSaveFailed = tamlex::app::LogSaveFailed;
  }
  void TearDown() override { std::filesystem::current_path(old_); }

  // The log's lines after the load line, without their timestamps.
  std::vector<std::string> LogLines() const {
    const std::string text = ReadFile((dir / "Tamlex.log").string());
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", from)) {
      lines.push_back(text.substr(from + 17, end - from - 17));
      from = end + 2;
    }
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }
  std::filesystem::path old_;
};

// Keys the caller types at a time after the start.
struct Typed {
  const char* keys;
  uint64_t atMs;
};

const char* const kOpened = " Tamlex Loads : JOHN SMITH's Record";
const char* const kChanged = " Field : Name Changed From : \"JOHN SMITH\"  To : \"JOHN SMITHX\"";
const char* const kIdleLine = " Session Timed Out : no key for 300 seconds";
const char* const kTimeLine = " Session Timed Out : the caller's time ran out";
const char* const kNotSaved = " Tamlex has NOT saved changes";

TEST_F(TimeOutTest, SessionEndsUnsavedWhereverTheCallerStops) {
  struct Case {
    const char* name;
    const char* idleSeconds;
    int32_t minutesLeft;
    std::vector<Typed> typed;
    uint64_t endsAtMs;
    std::vector<std::string> log;
    bool saved;
  };
  // E opens the editor by name; Enter on the name field opens its editor, X
  // is typed, Enter takes it; Escape opens the exit dialog.
  const Case cases[] = {
      {"idle at the main prompt", "300", 0, {}, 300 * kSecond, {kIdleLine}, false},
      {"idle on the form", "300", 0, {{"EJOHN SMITH\r", 0}}, 300 * kSecond, {kOpened, kIdleLine}, false},
      {"idle in a field editor", "300", 0, {{"EJOHN SMITH\r", 0}, {"\rX", 10 * kSecond}},
       310 * kSecond, {kOpened, kNotSaved, kIdleLine}, false},
      {"idle in the exit dialog", "", 0, {{"EJOHN SMITH\r\rX\r\x1b", 0}}, 300 * kSecond + kEscapeWindowMs,
       {kOpened, kChanged, kNotSaved, kIdleLine}, false},
      {"time runs out in the exit dialog", "0", 2, {{"EJOHN SMITH\r\rX\r\x1b", 0}}, 2 * kMinute,
       {kOpened, kChanged, kNotSaved, kTimeLine}, false},
      {"save confirmed as the time runs out", "0", 2, {{"EJOHN SMITH\r\rX\r\x1b", 0}, {"Y", 2 * kMinute}},
       2 * kMinute, {kOpened, kChanged, " Changes to user SAVED", kTimeLine}, true},
      {"off: the time left is ignored", "90", 1, {}, 90 * kSecond, {" Session Timed Out : no key for 90 seconds"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (*c.idleSeconds != '\0') EnvOverride("TAMLEX_IDLE_SECONDS", c.idleSeconds);
    if (c.minutesLeft == 1) EnvOverride("TAMLEX_TIME_LIMIT", "Off");
    SessionState().minutesLeft = c.minutesLeft;
    const std::string before = UsersBytes();
    const uint64_t t0 = ClockMs();
    for (const Typed& t : c.typed) CallerKeysAt(t.keys, t0 + t.atMs);
    StartSessionClock();
    EXPECT_EQ(RunUntilHalt([] { RunMainPrompt(); }), 0);
    EXPECT_EQ(ClockMs() - t0, c.endsAtMs);
    EXPECT_EQ(LogLines(), c.log);
    if (c.saved) {
      EXPECT_EQ(FileRecord(1).Name, "JOHN SMITHX");
    } else {
      EXPECT_EQ(UsersBytes(), before) << "nothing written";
    }
  }
}

// Only a caller's session is limited: the sysop at the keyboard never times out.
TEST_F(TimeOutTest, LocalSessionHasNoLimits) {
  SessionState().localMode = true;
  SessionState().minutesLeft = 10;
  EnvOverride("TAMLEX_IDLE_SECONDS", "30");
  StartSessionClock();
  EXPECT_EQ(WatchNextLookMs(), kIdleNoDeadline);
  EXPECT_THROW(RunMainPrompt(), KeysExhausted);
  EXPECT_EQ(LogLines(), std::vector<std::string>{});
}

TEST_F(TimeOutTest, Settings) {
  struct {
    const char* value;
    uint32_t seconds;
  } const idle[] = {{"", 300}, {"0", 0}, {"1", 1}, {"86400", 86400}, {"86401", 300},
                    {"5m", 300}, {"-1", 300}, {" 60", 300}, {"999999", 300}};
  for (const auto& c : idle) {
    EnvOverride("TAMLEX_IDLE_SECONDS", c.value);
    EXPECT_EQ(IdleSecondsSetting(), c.seconds) << "'" << c.value << "'";
  }
  struct {
    const char* value;
    bool on;
  } const limit[] = {{"", true}, {"off", false}, {"OFF", false}, {"on", true}, {"no", true}};
  for (const auto& c : limit) {
    EnvOverride("TAMLEX_TIME_LIMIT", c.value);
    EXPECT_EQ(TimeLimitSetting(), c.on) << "'" << c.value << "'";
  }
}

}  // namespace
