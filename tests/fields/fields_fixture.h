// A clean local session for the field editor tests: scripted keys, the local
// screen model, nothing sent to a port, and helpers to read cells back.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "door/console/console.h"
#include "door/dropfile/session.h"
#include "fields/postcode.h"
#include "platform/local/keyboard.h"
#include "platform/local/screen.h"
#include "support/test_support.h"
#include "door/dropfile/session_testing.h"
#include "platform/local/screen_testing.h"

using namespace tamlex::platform::local;
using namespace tamlex::dropfile;
using namespace tamlex::console;
using namespace tamlex::fields;

class FieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    SessionState().localMode = true;
  }

  // The characters of row from column on, length cells.
  static std::string Cells(int column, int row, size_t length) {
    return ScreenRowText(row).substr(static_cast<size_t>(column - 1), length);
  }
  // The foreground colour of one cell (background is always 0 here).
  static int Foreground(int column, int row) {
    return ScreenMutable().cells[row - 1][column - 1].attr & 0x0F;
  }
};

constexpr char kFillText[] = "\xB0";
