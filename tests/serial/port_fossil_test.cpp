// The port operations against a recording FOSSIL driver on INT 14h: the line
// bytes for each speed (ordinary and BNU), the call sequences of opening with and
// without a host-kept FOSSIL, the identity read through the block's far pointer,
// and the status bits behind carrier and data-ready.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/program.h"
#include "platform/pc/intcall.h"
#include "serial/port.h"
#include "support/test_support.h"
#include "serial/port_testing.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::pc;
using namespace tamlex::serial;

namespace {

// Stands in for the resident driver: a test sets the answers, calls a port operation, then reads
// which registers arrived. The one instance is global, so whatever a test changes stays until the
// fixture assigns a fresh one.
struct RecordingFossil {
  std::vector<Registers> calls;
  std::string identity = "X00 FOSSIL driver";
  uint16_t initAnswer = 0x1954;
  // Bit 0080h is carrier and bit 0100h is data waiting, so a test that wants a character received
  // must first raise this to 0188h.
  uint16_t status = 0x0088;  // carrier, no data
  uint8_t nextChar = 'k';
};

RecordingFossil gRec;

// The fake driver: records every call and answers the few that return something.
void RecordingHandler(Registers& r) {
  // The copy is taken before any answer overwrites AX, so the tests see the function number and AL
  // as the port layer sent them.
  gRec.calls.push_back(r);
  switch (r.ah()) {
    case 0x02:
      r.ax = gRec.nextChar;
      break;
    case 0x03:
      r.ax = gRec.status;
      break;
    case 0x04:
      r.ax = gRec.initAnswer;
      break;
    // The caller supplies the block at ES:DI. The text goes into its own DOS memory, and bytes 4
    // to 7 hold its far pointer, offset first and each word low byte first.
    case 0x1B: {
      uint16_t seg = 0, off = 0;
      DosMemoryAlloc(static_cast<uint16_t>(gRec.identity.size() + 1), seg, off);
      std::memcpy(DosMemoryPtr(seg, off), gRec.identity.c_str(), gRec.identity.size() + 1);
      uint8_t* block = DosMemoryPtr(r.es, r.di);
      block[0] = 19;
      block[4] = static_cast<uint8_t>(off);
      block[5] = static_cast<uint8_t>(off >> 8);
      block[6] = static_cast<uint8_t>(seg);
      block[7] = static_cast<uint8_t>(seg >> 8);
      r.ax = 19;
      break;
    }
    default:
      break;
  }
}

// Reduces the recorded calls to their AH values in order, so one comparison checks both which
// functions ran and their sequence.
std::vector<uint8_t> Functions() {
  std::vector<uint8_t> f;
  for (const Registers& r : gRec.calls) f.push_back(r.ah());
  return f;
}

class PortFossil : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    gRec = RecordingFossil{};
    IntSetHandler(0x14, RecordingHandler);
  }
  // Selects the FOSSIL with the given identity and forgets the 1Bh call.
  std::string Select(const std::string& identity) {
    // The identity must be in place before PortUseFossil, which reads it at once and derives
    // fossilIsBnu from it.
    gRec.identity = identity;
    std::string got;
    PortUseFossil(got);
    gRec.calls.clear();
    return got;
  }
};

struct SpeedCase {
  int32_t speed;
  bool bnu;
  uint8_t lineByte;
  bool key;  // BX = CX = 69DCh
};

// Only the top three bits vary; the low five stay 03h. Codes are shared: 300 and 57600 both give
// 43h on an ordinary driver, while BNU takes 57600 as 63h, the ordinary code for 600, told apart
// by the key in BX and CX. Speeds without a code, such as 110 or 0, give the 03h of 19200.
const SpeedCase kSpeedCases[] = {
    {19200, false, 0x03, false},  {2400, false, 0xA3, false},   {38400, false, 0x23, false},
    {115200, false, 0x83, false}, {57600, false, 0x43, false},  {0, false, 0x03, false},
    {300, false, 0x43, false},    {600, false, 0x63, false},    {1200, false, 0x83, false},
    {4800, false, 0xC3, false},   {9600, false, 0xE3, false},   {14400, false, 0x03, false},
    {76800, false, 0x63, false},  {28800, false, 0x23, false},  {110, false, 0x03, false},
    {57600, true, 0x63, true},    {115200, true, 0x83, true},   {76800, true, 0x83, true},
    {38400, true, 0x23, false},   {2400, true, 0xA3, false},    {0, true, 0x03, false},
};

TEST_F(PortFossil, SpeedSendsTheLineByteOfTheTable) {
  for (const SpeedCase& c : kSpeedCases) {
    SCOPED_TRACE(testing::Message() << c.speed << (c.bnu ? " BNU" : ""));
    Select(c.bnu ? "BNU 1.70 FOSSIL" : "X00 FOSSIL driver");
    ASSERT_EQ(PortMutable().fossilIsBnu, c.bnu);
    PortSetSpeed(c.speed);
    ASSERT_EQ(gRec.calls.size(), 1u);
    const Registers& r = gRec.calls[0];
    EXPECT_EQ(r.ah(), 0x00);
    EXPECT_EQ(r.al(), c.lineByte);
    EXPECT_EQ(r.bx == 0x69DC && r.cx == 0x69DC, c.key);
  }
}

TEST_F(PortFossil, IdentityComesThroughTheFarPointer) {
  struct {
    std::string text;
    std::string shown;
    // "bnu" counts in any letter case and anywhere in the text. An identity of 70 characters comes
    // back cut to 62.
    bool bnu;
  } cases[] = {
      {"X00 FOSSIL driver", "X00 FOSSIL driver", false},
      {"the bnu driver", "the bnu driver", true},
      {"Tamlex BnU", "Tamlex BnU", true},
      {std::string(70, 'A'), std::string(62, 'A'), false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    gRec.calls.clear();
    std::string got;
    gRec.identity = c.text;
    PortUseFossil(got);
    EXPECT_EQ(got, c.shown);
    EXPECT_EQ(PortMutable().fossilIsBnu, c.bnu) << c.text;
    EXPECT_EQ(PortMutable().driverKind, kDriverFossil);
    ASSERT_EQ(gRec.calls.size(), 1u);
    EXPECT_EQ(gRec.calls[0].ah(), 0x1B);
    EXPECT_EQ(gRec.calls[0].cx, 19);
    EXPECT_EQ(gRec.calls[0].dx, 0);
  }
}

TEST_F(PortFossil, OpenReinitialisesAndChecksTheSignature) {
  struct {
    uint16_t answer;
    // The whole word 1954h is required: 1400h fails too. Both calls go out whatever the answer,
    // and port 3 travels as DX 2.
    bool opened;
  } cases[] = {{0x1954, true}, {0x0000, false}, {0x1400, false}};
  for (const auto& c : cases) {
    Select("X00");
    gRec.initAnswer = c.answer;
    PortOpen(3);
    EXPECT_EQ(PortMutable().portOpened, c.opened);
    ASSERT_EQ(Functions(), (std::vector<uint8_t>{0x05, 0x04}));
    EXPECT_EQ(gRec.calls[1].bx, 0);
    for (const Registers& r : gRec.calls) EXPECT_EQ(r.dx, 2);
  }
}

TEST_F(PortFossil, KeptActiveDriverIsNeverInitialisedReleasedOrClocked) {
  PortSetKeepActive(true);
  gRec.identity = "BNU";
  std::string id;
  PortUseFossil(id);
  PortOpen(2);
  EXPECT_TRUE(PortMutable().portOpened);
  PortSetSpeed(115200);
  PortSendChar('A');
  // The receive checks the status again before fetching, which is why 03h appears twice before 02h
  // in the expected sequence.
  gRec.status = 0x0188;
  EXPECT_TRUE(PortCharWaiting());
  EXPECT_EQ(PortReceiveChar(), 'k');
  PortDrainOutput();
  PortClose(2);
  EXPECT_EQ(Functions(), (std::vector<uint8_t>{0x1B, 0x09, 0x0A, 0x01, 0x03, 0x03, 0x02, 0x08}));
  // Starts at 1 because call 0 is the identity request, made before a port was chosen.
  for (size_t i = 1; i < gRec.calls.size(); ++i) EXPECT_EQ(gRec.calls[i].dx, 1);
}

TEST_F(PortFossil, ClosingReleasesTheDriver) {
  Select("X00");
  PortOpen(1);
  gRec.calls.clear();
  PortDrainOutput();
  PortClose(1);
  EXPECT_EQ(Functions(), (std::vector<uint8_t>{0x08, 0x05}));
}

TEST_F(PortFossil, StatusBitsDriveCarrierAndReceive) {
  Select("X00");
  PortOpen(1);
  struct {
    uint16_t status;
    bool carrier, waiting;
  } cases[] = {{0x0088, true, false}, {0x0108, false, true}, {0x0188, true, true}, {0xFE7F, false, false}};
  for (const auto& c : cases) {
    gRec.status = c.status;
    EXPECT_EQ(PortCarrier(), c.carrier) << std::hex << c.status;
    EXPECT_EQ(PortCharWaiting(), c.waiting) << std::hex << c.status;
    // Drops the two status queries above, leaving just the calls of the receive. With nothing
    // waiting it returns 0 and never issues 02h.
    gRec.calls.clear();
    EXPECT_EQ(PortReceiveChar(), c.waiting ? 'k' : 0);
    EXPECT_EQ(Functions(), c.waiting ? (std::vector<uint8_t>{0x03, 0x02}) : (std::vector<uint8_t>{0x03}));
  }
}

TEST_F(PortFossil, SendAndPurgePassTheirRegisters) {
  Select("X00");
  PortOpen(1);
  gRec.calls.clear();
  PortSendChar(0xFF);
  PortPurgeOutput();
  ASSERT_EQ(Functions(), (std::vector<uint8_t>{0x01, 0x09}));
  EXPECT_EQ(gRec.calls[0].al(), 0xFF);
}

TEST_F(PortFossil, HangupRequestReadsAsLostCarrier) {
  Select("X00");
  PortOpen(1);
  EXPECT_TRUE(PortCarrier());
  // The driver's status still has the carrier bit set, so the change to false can come only from
  // the request.
  ProgramRequestHangup();
  EXPECT_FALSE(PortCarrier());
}

}  // namespace
