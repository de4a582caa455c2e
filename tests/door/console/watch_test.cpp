// The end of a session: the lost-carrier message and exit, and the shutdown
// handler on the end-of-program chain (line released, text mode and cursor).
#include <string>

#include "console_fixture.h"
#include "platform/dos/program.h"
#include "platform/local/keyboard.h"
#include "door/console/console_testing.h"
#include "door/dropfile/session_testing.h"
#include "platform/local/screen_testing.h"
#include "serial/port_testing.h"

using namespace tamlex::platform::dos;

namespace {

int gChainRuns = 0;
void NextInChain() { ++gChainRuns; }

class WatchTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    gChainRuns = 0;
    ExitProcSet(NextInChain);
    DoorShutdownInstall();
  }
};

TEST_F(WatchTest, CarrierLostReportsLocallyAndEndsWithCodeZero) {
  ScreenWrite("prompt: ");
  EXPECT_EQ(RunUntilHalt([] { CarrierLost(); }), 0);
  EXPECT_EQ(ScreenRowText(1).substr(0, 8), "prompt: ");
  EXPECT_EQ(ScreenRowText(2).substr(0, 35), "Carrier Dropped, returning to BBS. ");
  EXPECT_EQ(ScreenMutable().cursorRow, 3);
  EXPECT_EQ(gLine.sent, "");
  EXPECT_EQ(gChainRuns, 1);
}

TEST_F(WatchTest, ShutdownReleasesOnlyWhatTheDoorOpened) {
  struct {
    const char* name;
    bool local, portInUse, keepActive, hungUp, sysopHungUp;
    bool drained, purged, closed, dtrDropped;
  } const cases[] = {
      {"door opened the line", false, true, false, false, false, true, false, true, false},
      {"host keeps its FOSSIL", false, true, true, false, false, true, false, false, false},
      {"hung-up line is not waited for", false, true, false, true, false, false, true, true, false},
      {"sysop hung up: DTR dropped", false, true, false, false, true, false, true, true, true},
      {"sysop hung up on the host's FOSSIL", false, true, true, false, true, false, true, false, true},
      {"line never opened", false, false, false, false, false, false, false, false, false},
      {"local session", true, true, false, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SessionState().localMode = c.local;
    SessionState().fossilKeepActive = c.keepActive;
    PortMutable().fossilKeepActive = c.keepActive;
    ConsoleMutable().portInUse = c.portInUse;
    if (c.hungUp) ProgramRequestHangup();
    if (c.sysopHungUp) WatchSysopHangup();
    EXPECT_EQ(RunUntilHalt([] { ProgramHalt(0); }), 0);
    EXPECT_EQ(LineGot(0x08), c.drained);
    EXPECT_EQ(LineGot(0x09), c.purged);
    EXPECT_EQ(LineGot(0x05), c.closed);
    EXPECT_EQ(LineGot(0x06), c.dtrDropped);
    EXPECT_EQ(ConsoleMutable().portInUse, c.portInUse && c.local);
    EXPECT_EQ(gChainRuns, 1);
  }
}

int gNotices = 0;
void CountNotice() { ++gNotices; }

// Alt-H in a caller's session: taken by the key wait, the notice runs once and
// the door ends as for a lost carrier before the key typed after it can act,
// without waiting for the line's output. In a local session it is no key at all.
TEST_F(WatchTest, SysopHangupKeyEndsACallersSessionAsALostCarrier) {
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "local" : "remote");
    SetUp();
    if (local) Local();
    ConsoleMutable().portInUse = !local;
    gNotices = 0;
    WatchSysopHangupKey();
    WatchSetHangupNotice(CountNotice);
    KeyboardScript(KeyExtended(kScanAltH) + "y");
    if (local) {
      EXPECT_EQ(ConsoleReadKey(), 'y');
      EXPECT_FALSE(WatchSysopHungUp());
      EXPECT_FALSE(ProgramHangupRequested());
      continue;
    }
    EXPECT_EQ(RunUntilHalt([] { ConsoleReadKey(); }), 0) << "the key after the hang-up was delivered";
    EXPECT_TRUE(WatchSysopHungUp());
    EXPECT_EQ(gNotices, 1);
    EXPECT_EQ(ScreenRowText(2).substr(0, 34), "Carrier Dropped, returning to BBS.");
    EXPECT_FALSE(LineGot(0x08));
    EXPECT_TRUE(LineGot(0x05));
  }
}

// The text mode from before the door started comes back; an unchanged mode is
// not set again (setting it would clear the screen).
TEST_F(WatchTest, ShutdownRestoresAChangedTextModeOnly) {
  ConsoleMutable().startVideoMode = 3;
  ScreenWrite("keep me");
  DoorShutdown();
  EXPECT_EQ(ScreenRowText(1).substr(0, 7), "keep me");
  ScreenSetVideoMode(1);
  ScreenWrite("gone");
  DoorShutdown();
  EXPECT_EQ(ScreenVideoMode(), 3);
  EXPECT_EQ(ScreenRowText(1).substr(0, 4), "    ");
}

// A BIOS that answers as configured, recording the cursor shape it is given.
struct FakeBios {
  bool ega;
  uint8_t displayBh;
  uint16_t equipment;
  uint16_t fontHeight;
  int cursorStart = -1, cursorEnd = -1;
};
FakeBios gBios;

void FakeVideo(Registers& r) {
  if (r.ax == 0x1200 && r.bl() == 0x10) {
    if (gBios.ega) {
      r.setBl(0);
      r.setBh(gBios.displayBh);
    }
  } else if (r.ax == 0x1130) {
    r.cx = gBios.fontHeight;
  } else if (r.ah() == 0x01) {
    gBios.cursorStart = r.ch();
    gBios.cursorEnd = r.cl();
  }
}
void FakeEquipment(Registers& r) { r.ax = gBios.equipment; }

TEST_F(WatchTest, CursorShapeFollowsTheAdapter) {
  struct {
    const char* name;
    FakeBios bios;
    uint8_t adapter;
    int start, end;
  } const cases[] = {
      {"EGA or better, colour display", {true, 0, 0, 16}, kAdapterEgaColour, 14, 15},
      {"EGA or better, mono display", {true, 1, 0, 14}, kAdapterEgaMono, 12, 13},
      {"monochrome adapter", {false, 0, 0x30, 0}, kAdapterMono, 12, 13},
      {"colour adapter", {false, 0, 0x20, 0}, kAdapterColour, 6, 7},
      {"nonsense font height", {true, 0, 0, 0}, kAdapterEgaColour, 6, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gBios = c.bios;
    IntSetHandler(0x10, FakeVideo);
    IntSetHandler(0x11, FakeEquipment);
    RestoreCursorShape();
    EXPECT_EQ(ConsoleMutable().videoAdapter, c.adapter);
    EXPECT_EQ(gBios.cursorStart, c.start);
    EXPECT_EQ(gBios.cursorEnd, c.end);
  }
}

// Against the platform's own BIOS the local cursor ends as an underline.
TEST_F(WatchTest, PlatformCursorBecomesAnUnderline) {
  ScreenSetCursorShape(0, 7);
  RestoreCursorShape();
  EXPECT_EQ(ScreenMutable().cursorEnd, ScreenMutable().cursorStart + 1);
  EXPECT_GT(ScreenMutable().cursorStart, 0);
}

}  // namespace
