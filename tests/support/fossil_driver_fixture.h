// The resident FOSSIL driver of the emulated PC installed over one memory
// channel bound to COM2, for the tests that talk to it through INT 14h.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/dos/program.h"
#include "platform/line/channel.h"
#include "platform/pc/fossil_driver.h"
#include "platform/pc/intcall.h"
#include "support/test_support.h"

// One INT 14h call: function, port, AL; returns the registers it left.
inline tamlex::platform::pc::Registers Call(uint8_t function, uint16_t port = 0, uint8_t al = 0) {
  tamlex::platform::pc::Registers r;
  r.setAh(function);
  r.setAl(al);
  r.dx = port;
  tamlex::platform::pc::IntCall(0x14, r);
  return r;
}

// The door pauses: the driver takes in what reached the line meanwhile, and
// the output it holds leaves.
inline void DoorPauses() { tamlex::platform::dos::DelayMs(0); }

class FossilDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    tamlex::platform::pc::FossilDriverInstall();
    line = tamlex::platform::line::ChannelOpenMemory();
    tamlex::platform::pc::FossilDriverAttach(1, line);
  }
  void TearDown() override {
    tamlex::platform::pc::FossilDriverReset();
    tamlex::platform::line::ChannelClose(line);
  }
  tamlex::platform::line::Channel* line = nullptr;
};
