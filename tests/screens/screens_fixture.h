// Shows sections of the built "Screen.dat" on the local screen model the way
// the program does (DisplayFile in a local session) and names the cells the
// program itself writes on each screen.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "door/console/console.h"
#include "door/console/display.h"
#include "door/dropfile/session.h"
#include "platform/local/screen.h"
#include "support/test_support.h"
#include "door/console/console_testing.h"
#include "door/dropfile/session_testing.h"
#include "platform/local/screen_testing.h"

using namespace tamlex::platform::local;
using namespace tamlex::dropfile;
using namespace tamlex::console;

const std::string kScreenDat = std::string(TAMLEX_BINARY_DIR) + "/data/Screen.dat";
constexpr int kSections = 5;

class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    SessionState().localMode = true;
    SessionState().graphicsMode = 3;
  }
  // Clears the local screen and shows one section on it.
  static void Show(int section) {
    ScreenSetWindow(1, 1, 80, 24);
    ScreenClearWindow();
    DisplayFile(static_cast<uint8_t>(section), kScreenDat);
  }
  static const ScreenCell& At(int column, int row) { return ScreenMutable().cells[row - 1][column - 1]; }
};

// A cell (column, row) on the 80 x 25 screen.
using CellPos = std::pair<int, int>;
