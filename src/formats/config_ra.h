// The host BBS's Config.RA: the door reads one byte of it, MinPasswordLength.
#pragma once
#include <cstdint>

namespace tamlex::formats {

// The offset of MinPasswordLength, the least length of a new password.
constexpr uint32_t kHostMinPasswordOffset = 1539;

}  // namespace tamlex::formats
