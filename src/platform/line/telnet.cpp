// The telnet layer: option negotiation for the door's three options, removal of
// command sequences from inbound data, and IAC doubling outbound. Negotiation
// follows the usual loop-free rule: a request that matches the current state of
// an option is not answered again, and an option that stays off is refused once.
#include "platform/line/telnet.h"

namespace tamlex::platform::line {

namespace {

enum : uint8_t { kModeData, kModeIac, kModeOption, kModeSb, kModeSbIac };

// Appends IAC command option to the reply.
void Send(std::string& reply, uint8_t command, uint8_t option) {
  reply += static_cast<char>(kTelnetIac);
  reply += static_cast<char>(command);
  reply += static_cast<char>(option);
}

// A request to turn an option on (DO for ours, WILL for theirs) that we accept.
void Enable(TelnetOption& state, std::string& reply, uint8_t answer, uint8_t option) {
  if (state == TelnetOption::kOff) Send(reply, answer, option);
  state = TelnetOption::kOn;
}

// A request to turn an option off (DONT for ours, WONT for theirs); it must be honoured.
void Disable(TelnetOption& state, std::string& reply, uint8_t answer, uint8_t option) {
  if (state == TelnetOption::kOn) Send(reply, answer, option);
  state = TelnetOption::kOff;
}

// Refuses an option once: the first request for it gets the answer, repeats of
// the same request get none, since the option's state has not changed.
void Refuse(uint64_t (&refused)[4], std::string& reply, uint8_t answer, uint8_t option) {
  const uint64_t bit = uint64_t{1} << (option % 64);
  if (refused[option / 64] & bit) return;
  refused[option / 64] |= bit;
  Send(reply, answer, option);
}

// Handles one complete WILL, WONT, DO or DONT with its option byte.
void Negotiate(TelnetState& s, uint8_t command, uint8_t option, std::string& reply) {
  TelnetOption* ours = option == kTelnetOptEcho  ? &s.weEcho
                       : option == kTelnetOptSga ? &s.weSga
                                                 : nullptr;
  TelnetOption* theirs = option == kTelnetOptSga ? &s.theySga : nullptr;
  switch (command) {
    case kTelnetDo:
      if (ours != nullptr) {
        Enable(*ours, reply, kTelnetWill, option);
      } else {
        Refuse(s.refusedOurs, reply, kTelnetWont, option);
      }
      break;
    case kTelnetDont:
      if (ours != nullptr) Disable(*ours, reply, kTelnetWont, option);
      break;
    case kTelnetWill:
      if (theirs != nullptr) {
        Enable(*theirs, reply, kTelnetDo, option);
      } else {
        Refuse(s.refusedTheirs, reply, kTelnetDont, option);
      }
      break;
    case kTelnetWont:
      if (theirs != nullptr) Disable(*theirs, reply, kTelnetDont, option);
      break;
    default:
      break;
  }
}

// One inbound data byte, with CR NUL and CR LF folded into CR.
void DataByte(TelnetState& s, uint8_t b, std::string& data) {
  if (s.afterCr && (b == 0 || b == '\n')) {
    s.afterCr = false;
    return;
  }
  s.afterCr = b == '\r';
  data += static_cast<char>(b);
}

}  // namespace

// The door's opening offers.
std::string TelnetGreeting(TelnetState& s) {
  std::string out;
  Send(out, kTelnetWill, kTelnetOptEcho);
  Send(out, kTelnetWill, kTelnetOptSga);
  Send(out, kTelnetDo, kTelnetOptSga);
  s.weEcho = s.weSga = s.theySga = TelnetOption::kPending;
  return out;
}

// Walks the inbound bytes through the command-sequence states.
void TelnetDecode(TelnetState& s, const uint8_t* in, size_t n, std::string& data, std::string& reply) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = in[i];
    switch (s.mode) {
      case kModeData:
        if (b == kTelnetIac) {
          s.mode = kModeIac;
        } else {
          DataByte(s, b, data);
        }
        break;
      case kModeIac:
        if (b == kTelnetIac) {
          DataByte(s, b, data);
          s.mode = kModeData;
        } else if (b >= kTelnetWill) {
          s.command = b;
          s.mode = kModeOption;
        } else if (b == kTelnetSb) {
          s.mode = kModeSb;
        } else {
          s.mode = kModeData;  // NOP, GA, AYT, BRK and the rest carry nothing for us
        }
        break;
      case kModeOption:
        Negotiate(s, s.command, b, reply);
        s.mode = kModeData;
        break;
      case kModeSb:
        if (b == kTelnetIac) s.mode = kModeSbIac;
        break;
      case kModeSbIac:
        s.mode = b == kTelnetSe ? kModeData : kModeSb;
        break;
      default:
        s.mode = kModeData;
        break;
    }
  }
}

// Doubles every 255 of the outbound data.
void TelnetEncode(const uint8_t* in, size_t n, std::string& wire) {
  for (size_t i = 0; i < n; ++i) {
    wire += static_cast<char>(in[i]);
    if (in[i] == kTelnetIac) wire += static_cast<char>(kTelnetIac);
  }
}

}  // namespace tamlex::platform::line
