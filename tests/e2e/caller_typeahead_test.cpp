// Keys a caller types ahead of a display, against the real binary on both
// drivers: a key check during a screen must see every key the caller sent
// before it, so Ctrl-C sent with the key that leaves the help screen breaks the
// form's redraw off, however the keys were split and whether or not the
// caller's reading holds the door's output back.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "caller_line.h"

namespace {

struct Case {
  const char* name;
  const char* setup;  // tamlex-setup assignments, empty for the built-in UART driver
  bool twoWrites;     // space and Ctrl-C as two sends, else one
  bool backedUp;      // the caller stops reading while the form is drawn
};

const Case kCases[] = {
    {"FossilOneWrite", "UseFossilDriver=yes", false, false},
    {"FossilTwoWrites", "UseFossilDriver=yes", true, false},
    {"FossilBackedUp", "UseFossilDriver=yes", true, true},
    {"UartOneWrite", "", false, false},
    {"UartTwoWrites", "", true, false},
    {"UartBackedUp", "", true, true},
};

class TypeAhead : public ::testing::TestWithParam<Case> {};

// From the help screen, space (back to the form) with Ctrl-C typed ahead: the
// redraw of the form is broken off at its first character, so the form's key
// line never reaches the caller's screen (drawn whole, the Ctrl-C would then
// move the cursor as Down instead).
TEST_P(TypeAhead, CtrlCBreaksTheFormRedrawOff) {
  const Case& c = GetParam();
  DemoCopy bbs(std::string("typeahead_") + c.name);
  if (*c.setup) {
    ASSERT_TRUE(bbs.Setup(c.setup));
  }
  CallerLine caller;
  PtySession local;
  ASSERT_TRUE(caller.OpenPair());
  if (c.backedUp) {
    // Every screen starts with 48 KB of cursor-home sequences, which show
    // nothing but are more than the door and the line hold: a caller who does
    // not read holds the redraw up before its first letter.
    std::string screens = bbs.Read("Screen.dat");
    std::string homes;
    for (int i = 0; i < 16384; ++i) homes += "\x1b[H";
    std::string padded = homes;
    for (char ch : screens) {
      padded += ch;
      if (static_cast<unsigned char>(ch) == 0xFD) padded += homes;
    }
    bbs.Write("Screen.dat", padded);
    // Small buffers on both ends, so the line holds little.
    const int small = 2048;
    setsockopt(caller.DoorFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(caller.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  ASSERT_TRUE(StartDoor(local, bbs, "fd:" + std::to_string(caller.DoorFd())));
  caller.ReleaseDoorEnd();
  ASSERT_TRUE(WaitBothForText(caller, local, "Version"));
  caller.Send("e");
  ASSERT_TRUE(WaitBothForText(caller, local, "Please Enter Name To Edit : "));
  caller.Send("John Smith\r");
  ASSERT_TRUE(WaitBothForText(caller, local, "Esc Leave The Editor"));
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  caller.Send("h");
  ASSERT_TRUE(WaitBothForText(caller, local, "Press ANY key to return"));
  ASSERT_TRUE(WaitBothQuiet(caller, local));

  if (c.twoWrites) {
    caller.Send(" ");
    if (c.backedUp) {
      // The door draws into the full line meanwhile; the sysop's screen is read.
      for (int i = 0; i < 20; ++i) local.ReadOutput(10);
    }
    caller.Send("\x03");
  } else {
    caller.Send(" \x03");
  }
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  EXPECT_EQ(caller.Row(24).find("Esc Leave The Editor"), std::string::npos)
      << "the form was drawn whole:\n" << caller.ScreenText();

  // The editor goes on from there: Esc leaves it.
  caller.Send("\x1b");
  ASSERT_TRUE(WaitBothForText(caller, local, "Exit Editor"));
  caller.Send("y");
  ASSERT_TRUE(WaitBothForText(caller, local, "Version"));
  caller.Send("q");
  EXPECT_EQ(local.WaitExit(10000), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, TypeAhead, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
