// The telnet layer of a caller's line: the door offers to echo and to suppress
// go-ahead and asks the client to suppress go-ahead, so the client sends each
// key as typed and does not echo locally; every other option is refused. Inbound
// command sequences are taken out of the data, a doubled 255 is one data byte and
// CR NUL or CR LF is one CR. Outbound, 255 is doubled.
// Each refusal is sent once per option and side: a client that asks again for an
// option already refused gets no second answer (the rule of RFC 1143 against
// negotiation loops, kept here also so that repeated requests cannot make the
// door queue answers without end).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tamlex::platform::line {

enum : uint8_t {
  kTelnetSe = 240,
  kTelnetSb = 250,
  kTelnetWill = 251,
  kTelnetWont = 252,
  kTelnetDo = 253,
  kTelnetDont = 254,
  kTelnetIac = 255,
  kTelnetOptEcho = 1,
  kTelnetOptSga = 3,
};

// Negotiation state of one option: off, asked for and not yet answered, on.
enum class TelnetOption : uint8_t { kOff, kPending, kOn };

struct TelnetState {
  uint8_t mode = 0;      // where the decoder stands inside a command sequence
  uint8_t command = 0;   // WILL, WONT, DO or DONT waiting for its option byte
  bool afterCr = false;  // the last data byte was CR
  TelnetOption weEcho = TelnetOption::kOff;
  TelnetOption weSga = TelnetOption::kOff;
  TelnetOption theySga = TelnetOption::kOff;
  // Options already refused: bit n of word n / 64 is option n.
  uint64_t refusedOurs[4] = {};    // DO answered with WONT
  uint64_t refusedTheirs[4] = {};  // WILL answered with DONT
};

// The opening offers (WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO SUPPRESS-GO-AHEAD);
// marks them as asked for.
std::string TelnetGreeting(TelnetState& s);
// Splits inbound line bytes into data for the program and answers for the client.
void TelnetDecode(TelnetState& s, const uint8_t* in, size_t n, std::string& data, std::string& reply);
// Outbound data with every 255 doubled.
void TelnetEncode(const uint8_t* in, size_t n, std::string& wire);

}  // namespace tamlex::platform::line
