// The telnet layer on its own: command sequences taken out of the data, answers
// to the client's negotiations (no answer to an acknowledgement, refusals for
// options the door does not do, given once however often the client asks), CR NUL
// and CR LF folding, IAC doubling. Every
// case also runs with its input split at each byte position, as a line delivers it.
#include <gtest/gtest.h>

#include <string>

#include "platform/line/telnet.h"

using namespace tamlex::platform::line;

namespace {

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

constexpr int IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240;
constexpr int ECHO_ = 1, SGA = 3, TTYPE = 24, NAWS = 31;

struct DecodeCase {
  const char* name;
  bool greeted;  // the door's offers went out first
  std::string in;
  std::string data;
  std::string reply;
};

const DecodeCase kDecodeCases[] = {
    {"PlainData", true, "hello", "hello", ""},
    {"DoubledIacIsData", true, B({'a', IAC, IAC, 'b'}), B({'a', 255, 'b'}), ""},
    {"CrNulIsCr", true, B({'x', '\r', 0, 'y'}), "x\ry", ""},
    {"CrLfIsCr", true, "x\r\ny", "x\ry", ""},
    {"CrCrLf", true, "\r\r\n", "\r\r", ""},
    {"LoneLfStays", true, "a\nb", "a\nb", ""},
    {"AcksAreNotAnswered", true, B({IAC, DO, ECHO_, IAC, DO, SGA, IAC, WILL, SGA, 'k'}), "k", ""},
    {"UnaskedDoEchoAccepted", false, B({IAC, DO, ECHO_}), "", B({IAC, WILL, ECHO_})},
    {"UnaskedWillSgaAccepted", false, B({IAC, WILL, SGA}), "", B({IAC, DO, SGA})},
    {"OtherDoRefused", true, B({IAC, DO, TTYPE}), "", B({IAC, WONT, TTYPE})},
    {"OtherWillRefused", true, B({IAC, WILL, NAWS}), "", B({IAC, DONT, NAWS})},
    {"WillEchoFromClientRefused", true, B({IAC, WILL, ECHO_}), "", B({IAC, DONT, ECHO_})},
    {"RefusalOfOfferIsNotAnswered", true, B({IAC, DONT, ECHO_, IAC, WONT, SGA}), "", ""},
    {"DontAfterAckIsConfirmed", true, B({IAC, DO, ECHO_, IAC, DONT, ECHO_}), "", B({IAC, WONT, ECHO_})},
    {"WontOnOffOptionIsQuiet", true, B({IAC, WONT, TTYPE, IAC, DONT, TTYPE}), "", ""},
    {"RepeatedDoRefusedOnce", true, B({IAC, DO, 99, IAC, DO, 99, IAC, DO, 99}), "", B({IAC, WONT, 99})},
    {"RepeatedWillRefusedOnce", true, B({IAC, WILL, NAWS, IAC, WILL, NAWS}), "", B({IAC, DONT, NAWS})},
    {"DontBetweenRepeatsChangesNothing", true, B({IAC, DO, 99, IAC, DONT, 99, IAC, DO, 99}), "",
     B({IAC, WONT, 99})},
    {"EachOptionAndSideRefusedOnce", true,
     B({IAC, DO, 99, IAC, DO, TTYPE, IAC, WILL, 99, IAC, DO, 99, IAC, WILL, 99, IAC, DO, TTYPE}), "",
     B({IAC, WONT, 99, IAC, WONT, TTYPE, IAC, DONT, 99})},
    {"SubnegotiationSkipped", true, B({IAC, SB, NAWS, 0, 80, IAC, IAC, 0, 24, IAC, SE, 'z'}), "z", ""},
    {"OtherCommandsSkipped", true, B({IAC, 241, 'q', IAC, 249, IAC, 246, 'r'}), "qr", ""},
};

// Decodes in two pieces split at `at`.
void Decode(const DecodeCase& c, size_t at, std::string& data, std::string& reply) {
  TelnetState s;
  if (c.greeted) TelnetGreeting(s);
  const auto* p = reinterpret_cast<const uint8_t*>(c.in.data());
  TelnetDecode(s, p, at, data, reply);
  TelnetDecode(s, p + at, c.in.size() - at, data, reply);
}

TEST(Telnet, DecodesAtEverySplit) {
  for (const DecodeCase& c : kDecodeCases) {
    for (size_t at = 0; at <= c.in.size(); ++at) {
      SCOPED_TRACE(testing::Message() << c.name << " split at " << at);
      std::string data, reply;
      Decode(c, at, data, reply);
      EXPECT_EQ(data, c.data);
      EXPECT_EQ(reply, c.reply);
    }
  }
}

// A client that asks for every option over and over gets one refusal per option
// and side, however long it goes on: the answers cannot pile up.
TEST(Telnet, RequestFloodGetsOneRefusalPerOptionAndSide) {
  TelnetState s;
  TelnetGreeting(s);
  std::string data, reply;
  for (int round = 0; round < 100; ++round) {
    for (int option = 0; option < 256; ++option) {
      const std::string in = B({IAC, DO, option, IAC, WILL, option});
      TelnetDecode(s, reinterpret_cast<const uint8_t*>(in.data()), in.size(), data, reply);
    }
  }
  EXPECT_EQ(data, "");
  // DO is refused for all but echo and suppress-go-ahead, WILL for all but the latter.
  EXPECT_EQ(reply.size(), (254u + 255u) * 3u);
}

TEST(Telnet, GreetingOffersEchoAndSuppressGoAhead) {
  TelnetState s;
  EXPECT_EQ(TelnetGreeting(s), B({IAC, WILL, ECHO_, IAC, WILL, SGA, IAC, DO, SGA}));
}

TEST(Telnet, EncodeDoublesIac) {
  const std::string in = B({'a', 255, 255, 'b', 0});
  std::string wire;
  TelnetEncode(reinterpret_cast<const uint8_t*>(in.data()), in.size(), wire);
  EXPECT_EQ(wire, B({'a', 255, 255, 255, 255, 'b', 0}));
}

}  // namespace
