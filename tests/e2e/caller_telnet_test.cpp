// A telnet client calls the door's own listener (TAMLEX_COM1=listen:...): the
// door negotiates, a doubled 255 is one byte both ways, and Enter as CR NUL is
// one key.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "caller_line.h"

namespace {

const std::string kIac = "\xff";

std::string Cmd(unsigned char verb, unsigned char option) {
  return kIac + static_cast<char>(verb) + static_cast<char>(option);
}

constexpr unsigned char kWill = 251, kWont = 252, kDo = 253, kDont = 254;
constexpr unsigned char kEcho = 1, kSga = 3, kTerminalType = 24, kWindowSize = 31;


TEST(TelnetCaller, NegotiatesAndWalksToTheEditor) {
  DemoCopy bbs("telnet");
  const std::string usersBefore = bbs.Read("USERS.BBS");
  int port = FreePort();
  ASSERT_GT(port, 0);
  PtySession local;
  ASSERT_TRUE(StartDoor(local, bbs, "listen:127.0.0.1:" + std::to_string(port)));
  // A code page 437 terminal, which types byte 255 as a character of its own.
  CallerLine caller;
  caller.ShowCp437();
  caller.SpeakTelnet();
  ASSERT_TRUE(caller.Connect(port));
  // What a telnet client says first: agrees to the door's offers, offers a
  // terminal type and asks for window sizes, neither of which the door wants.
  caller.Send(Cmd(kDo, kEcho) + Cmd(kDo, kSga) + Cmd(kWill, kSga) + Cmd(kWill, kTerminalType) +
              Cmd(kDo, kWindowSize));
  ASSERT_TRUE(WaitBothForText(caller, local, "Your Choice", 8000)) << caller.ScreenText();
  ASSERT_TRUE(WaitBothQuiet(caller, local));

  const std::string& cmds = caller.TelnetCommands();
  for (const std::string& want : {Cmd(kWill, kEcho), Cmd(kWill, kSga), Cmd(kDo, kSga), Cmd(kDont, kTerminalType),
                                  Cmd(kWont, kWindowSize)})
    EXPECT_TRUE(Has(cmds, want)) << static_cast<int>(static_cast<unsigned char>(want[1])) << " "
                                 << static_cast<int>(static_cast<unsigned char>(want[2]));
  // Agreeing to an option that is already being turned on gets no second answer.
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), static_cast<char>(kEcho)), 1);
  EXPECT_EQ(cmds.size(), 15u);

  // A doubled 255 is one typed character (the line reader shows it as "."),
  // and Enter sent as CR NUL is one key.
  caller.Send("e");
  ASSERT_TRUE(WaitBothForText(caller, local, "Please Enter Name To Edit : "));
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  caller.Send("Ann" + kIac + kIac + "\r" + std::string(1, '\0'));
  ASSERT_TRUE(WaitBothForText(caller, local, "User NOT Found"));
  EXPECT_TRUE(Has(caller.RawInput(), "Ann.\r\n"));
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  caller.Send(" ");
  ASSERT_TRUE(WaitBothForText(caller, local, "Your Choice"));
  ASSERT_TRUE(WaitBothQuiet(caller, local));

  // A field editor echoes byte 255 as it is: on the wire it is doubled.
  caller.Send("eJohn Smith\r");
  ASSERT_TRUE(WaitBothForText(caller, local, "Birmingham"));
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  caller.Send("\r");
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  size_t before = caller.RawInput().size();
  caller.Send(kIac + kIac);
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  EXPECT_EQ(caller.RawInput().substr(before), kIac + kIac);
  // Leave without keeping the change.
  caller.Send("\x1b");
  ASSERT_TRUE(WaitBothForText(caller, local, "Area You Sure y/N : "));
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  caller.Send("n");
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  caller.Send("\x1b");
  ASSERT_TRUE(WaitBothForText(caller, local, "Save Changes?"));
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  caller.Send("n");
  ASSERT_TRUE(WaitBothForText(caller, local, "Your Choice"));
  ASSERT_TRUE(WaitBothQuiet(caller, local));
  caller.Send("q");
  EXPECT_EQ(local.WaitExit(), 0);
  EXPECT_TRUE(bbs.Read("USERS.BBS") == usersBefore);
  EXPECT_TRUE(Has(bbs.Read("TAMLEX.LOG"), "Tamlex Closes Down"));
}

}  // namespace
