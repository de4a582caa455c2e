// The renderer weighs motions and pen changes by their sizes without writing
// them: on common terminal types the size weighed must be what is written,
// and no motion forward along a row may cost less than the least the renderer
// reckons one costs (it rewrites cells instead of weighing the motions when
// they cost less than that).
#include <curses.h>
#include <fcntl.h>
#include <term.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/local/terminal_output.h"

using namespace tamlex::platform::local;

namespace {

// Types with cup, hpa and the relative steps in several forms; those this
// system lacks are left out.
const char* const kTypes[] = {"xterm-256color", "xterm", "screen", "screen-256color", "tmux-256color", "vt100",
                              "vt220", "linux", "rxvt", "ansi", "dumb", "vt52", "adm3a", "cons25", "sun"};

// The caps of each type that this system has.
std::vector<std::pair<std::string, TerminalCaps>> Caps() {
  std::vector<std::pair<std::string, TerminalCaps>> all;
  const int fd = open("/dev/null", O_WRONLY);
  for (const char* type : kTypes) {
    int err = 0;
    if (setupterm(type, fd, &err) != OK) continue;
    TerminalCaps caps = TerminalCapsRead();
    del_curterm(cur_term);
    if (!caps.cup.empty()) all.emplace_back(type, caps);
  }
  close(fd);
  return all;
}

TEST(TerminalMotion, SizeWeighedIsWhatIsWrittenAndForwardNeverBelowTheFloor) {
  const auto all = Caps();
  ASSERT_GE(all.size(), 4u);
  bool floorUsed = false;
  for (const auto& [type, caps] : all) {
    for (const bool lineFeedKeepsColumn : {false, true}) {
      TerminalCaps c = caps;
      c.lineFeedKeepsColumn = lineFeedKeepsColumn;
      for (int from = -1; from < 25; ++from) {
        for (int fromCol = 0; fromCol < 80; fromCol += from < 0 ? 80 : 1) {
          TerminalKnown known;
          known.posKnown = from >= 0;
          known.row = from < 0 ? 0 : from;
          known.col = fromCol;
          for (int row : {0, known.row - 2, known.row, known.row + 1, known.row + 9, 24}) {
            if (row < 0 || row > 24) continue;
            for (int col = 0; col < 80; ++col) {
              const TerminalMotionPlan plan = TerminalPlanMotion(c, known, row, col);
              std::string out;
              TerminalAppendMotion(c, plan, out);
              ASSERT_EQ(plan.size, out.size()) << type << " from " << from << "," << fromCol << " to " << row << "," << col;
              if (known.posKnown && row == known.row && col > known.col && c.forwardFloor > 0) {
                ASSERT_GE(plan.size, c.forwardFloor) << type << " " << fromCol << " to " << col;
                floorUsed = true;
              }
            }
          }
        }
      }
    }
  }
  EXPECT_TRUE(floorUsed);
}

TEST(TerminalPen, CostIsWhatSettingItWrites) {
  const auto all = Caps();
  ASSERT_GE(all.size(), 4u);
  for (const auto& [type, caps] : all) {
    std::vector<TerminalPen> pens;
    for (int attr = 0; attr < 256; ++attr) pens.push_back(TerminalPenFor(caps, static_cast<uint8_t>(attr)));
    pens.push_back(TerminalPen{kColourUnknown, kColourUnknown, false, false});
    pens.push_back(TerminalPen{kColourUnknown, 4, false, false});  // a blank's, its foreground left as it is
    pens.push_back(TerminalPen{});
    for (const TerminalPen& from : pens) {
      for (const bool penKnown : {true, false}) {
        TerminalKnown known;
        known.penKnown = penKnown;
        known.pen = from;
        for (const TerminalPen& want : pens) {
          TerminalKnown after = known;
          std::string out;
          TerminalSetPen(caps, after, want, out);
          ASSERT_EQ(TerminalPenCost(caps, known, want), out.size()) << type;
        }
        if (!penKnown) break;
      }
    }
  }
}

}  // namespace
