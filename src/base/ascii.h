// Upper case as DOS and the host BBS know it: a to z become A to Z; every other
// byte, the accented letters of code page 437 included, stays as it is.
#pragma once
#include <cstdint>
#include <string>

namespace tamlex::base {

// One byte upper-cased, a to z only.
constexpr uint8_t UpperAscii(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// One character upper-cased, a to z only.
constexpr char UpperAscii(char c) {
  return static_cast<char>(UpperAscii(static_cast<uint8_t>(c)));
}

// A text upper-cased, a to z only.
inline std::string UpperAscii(std::string s) {
  for (char& c : s) c = UpperAscii(c);
  return s;
}

}  // namespace tamlex::base
