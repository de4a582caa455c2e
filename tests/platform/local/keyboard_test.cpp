// The scripted keyboard, its exhausted hook and default ending, and the idle
// wait's hook and test-time behaviour.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/dos/idle.h"
#include "platform/dos/program.h"
#include "platform/local/keyboard.h"
#include "support/test_support.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;

namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { TestPlatformSetUp(); }
};

TEST_F(KeyboardTest, ScriptServesBytesInOrderIncludingExtendedKeys) {
  KeyboardScript("a" + KeyExtended(kScanF1) + "\r");
  KeyboardScriptAppend(KeyExtended(kScanDown));
  const uint8_t expected[] = {'a', 0, 59, '\r', 0, 80};
  for (uint8_t e : expected) {
    ASSERT_TRUE(KeyboardKeyPressed());
    EXPECT_EQ(KeyboardReadKey(), e);
  }
  EXPECT_FALSE(KeyboardKeyPressed());
  EXPECT_EQ(KeyboardScriptLeft(), 0u);
}

int gHotKeys = 0;
void CountHotKey() { ++gHotKeys; }

// A hot key in the script is acted on when the keyboard reaches it and never
// served as a key; without a hot key set it is an ordinary extended key.
TEST_F(KeyboardTest, HotKeyIsActedOnAndTakenOutOfTheStream) {
  const std::string script = "a" + KeyExtended(kScanAltH) + KeyExtended(kScanF1) + "b";
  gHotKeys = 0;
  KeyboardSetHotKey(kScanAltH, CountHotKey);
  KeyboardScript(script);
  EXPECT_EQ(KeyboardReadKey(), 'a');
  EXPECT_EQ(gHotKeys, 0);
  EXPECT_TRUE(KeyboardKeyPressed());
  EXPECT_EQ(gHotKeys, 1);
  const uint8_t rest[] = {0, kScanF1, 'b'};
  for (uint8_t e : rest) EXPECT_EQ(KeyboardReadKey(), e);
  EXPECT_EQ(gHotKeys, 1);

  KeyboardReset();
  KeyboardScript(script);
  const uint8_t plain[] = {'a', 0, kScanAltH, 0, kScanF1, 'b'};
  for (uint8_t e : plain) EXPECT_EQ(KeyboardReadKey(), e);
  EXPECT_EQ(gHotKeys, 1);
}

TEST_F(KeyboardTest, AppendKeepsWhatIsLeft) {
  KeyboardScript("xy");
  EXPECT_EQ(KeyboardReadKey(), 'x');
  KeyboardScriptAppend("z");
  EXPECT_EQ(KeyboardScriptLeft(), 2u);
  EXPECT_EQ(KeyboardReadKey(), 'y');
  EXPECT_EQ(KeyboardReadKey(), 'z');
}

TEST_F(KeyboardTest, ExhaustedScriptCallsHookInsteadOfHanging) {
  KeyboardScript("q");
  EXPECT_EQ(KeyboardReadKey(), 'q');
  EXPECT_THROW(KeyboardReadKey(), KeysExhausted);
  // The idle wait of the test setup asks the same question.
  EXPECT_THROW(IdleWait(10), KeysExhausted);
}

int gRefills = 0;
// A hook that feeds one more key the first time it runs.
void RefillOnce() {
  if (gRefills++ == 0) KeyboardScriptAppend("r");
}

TEST_F(KeyboardTest, HookMayRefillAndOtherwiseDefaultHaltsWith98) {
  gRefills = 0;
  KeyboardSetExhaustedHook(RefillOnce);
  EXPECT_EQ(KeyboardReadKey(), 'r');
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunUntilHalt([] { KeyboardReadKey(); }), 98);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("keyboard script exhausted"),
            std::string::npos);
  KeyboardSetExhaustedHook(nullptr);
  EXPECT_EQ(RunUntilHalt([] {
              testing::internal::CaptureStderr();
              KeyboardCheckExhausted();
            }),
            98);
  testing::internal::GetCapturedStderr();
}

TEST_F(KeyboardTest, RealKeyboardWithoutTerminalDeliversNothing) {
  KeyboardReset();
  EXPECT_FALSE(KeyboardScripted());
  EXPECT_FALSE(KeyboardKeyPressed());
  KeyboardCheckExhausted();  // not scripted: nothing to run out of
  EXPECT_EQ(KeyboardScriptLeft(), 0u);
  // Waiting for a key that no source can give ends instead of hanging.
  KeyboardSetExhaustedHook(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunUntilHalt([] { KeyboardReadKey(); }), 98);
  testing::internal::GetCapturedStderr();
}

int gHookMs = -1;
void RecordWait(int ms) { gHookMs = ms; }

TEST_F(KeyboardTest, IdleWaitUsesHookAndTestTimeWithoutIt) {
  IdleSetHook(RecordWait);
  IdleWait(42);
  EXPECT_EQ(gHookMs, 42);

  IdleReset();
  KeyboardReset();  // no script, no terminal: the wait only passes time
  uint64_t start = ClockMs();
  IdleWait(30);
  EXPECT_EQ(ClockMs() - start, 30u);

  KeyboardScript("k");  // a key waiting: no time passes
  IdleWait(30);
  EXPECT_EQ(ClockMs() - start, 30u);
}

}  // namespace
