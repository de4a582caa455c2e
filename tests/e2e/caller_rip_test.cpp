// The door asks the caller's terminal whether it speaks RIP: terminals that
// answer in full, in part, not at all, or with more than the answer.
#include <gtest/gtest.h>

#include <algorithm>

#include "caller_line.h"

namespace {

struct RipCase {
  const char* name;
  const char* answer;  // sent back when the query arrives; empty for silence
  bool detected;
};

class RipQuery : public ::testing::TestWithParam<RipCase> {};

TEST_P(RipQuery, AnswerDecidesAndNothingLeaksAsKeys) {
  const RipCase& c = GetParam();
  DemoCopy bbs(std::string("rip_") + c.name);
  CallerLine caller;
  PtySession local;
  ASSERT_TRUE(caller.OpenPair());
  caller.AnswerRipQuery(c.answer);
  ASSERT_TRUE(StartDoor(local, bbs, "fd:" + std::to_string(caller.DoorFd()) + ",utf8"));
  caller.ReleaseDoorEnd();
  ASSERT_TRUE(WaitBothForText(caller, local, "written to the activity log.", 8000))
      << "caller:\n" << caller.ScreenText() << "local:\n" << local.ScreenText();
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  EXPECT_NE(caller.ScreenText().find("Version"), std::string::npos);
  // The start-up lines are plain text on the local screen before the main
  // screen replaces them.
  EXPECT_NE(local.RawOutput().find("Checking for RIP"), std::string::npos);
  EXPECT_EQ(local.RawOutput().find("Rip Detected") != std::string::npos, c.detected);
  // The caller was asked once, after the colour the query starts with.
  const std::string& in = caller.RawInput();
  EXPECT_EQ(in.find("\x1b[0;30m\r\n\x1b[!"), 0u) << in.substr(0, 40);
  EXPECT_EQ(in.find("\x1b[!", in.find("\x1b[!") + 1), std::string::npos);
  // Nothing of the answer reached the main prompt as a command, and the main
  // screen was drawn to its last line.
  EXPECT_EQ(caller.ScreenText().find("Please Enter"), std::string::npos) << caller.ScreenText();
  EXPECT_EQ(CompareScreens(caller.Grid(), local.Grid(), 24), "");
  // The run goes on as usual and ends normally.
  caller.Send("q");
  EXPECT_EQ(local.WaitExit(), 0);
  const std::string log = bbs.Read("TAMLEX.LOG");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

const RipCase kCases[] = {
    {"FullAnswer", "RIPSCRIP015410", true},
    {"TwoLettersThenSilence", "RI", false},
    {"Silent", "", false},
    // The 15th character is dropped: a Ctrl-K that would break off the main
    // screen. The five after it are keys, taken by the main screen's display
    // while it draws, so none of them reaches the prompt.
    {"TwentyCharacters", "RIPSCRIP015410\x0b" "eAnn\r", true},
};
INSTANTIATE_TEST_SUITE_P(Terminals, RipQuery, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RipCase>& i) { return std::string(i.param.name); });

}  // namespace
