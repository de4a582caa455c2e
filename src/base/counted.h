// Counted text: a length byte followed by a field of a fixed width, the part
// beyond the text zero. The records of USERS.BBS, Tamlex.CFG and PostCode.DAT
// all store their strings this way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tamlex::base {

// The text of the counted field at field (length byte first) of the given
// width. A damaged length byte, larger than the width, yields at most the
// width's worth of text, without the zero padding it ran into (that would
// reach the screen and the log as NUL bytes). CountedDecodedLength is the
// number of text bytes after the length byte that this takes.
inline size_t CountedDecodedLength(const uint8_t* field, size_t width) {
  size_t length = field[0];
  if (length > width) {
    length = width;
    while (length > 0 && field[length] == 0) --length;
  }
  return length;
}
inline std::string CountedDecode(const uint8_t* field, size_t width) {
  return std::string(reinterpret_cast<const char*>(field + 1), CountedDecodedLength(field, width));
}

// Writes text as a counted field of the given width: the length byte, the text
// cut to the width, and zero bytes to the end of the field.
inline void CountedEncode(uint8_t* field, size_t width, std::string_view text) {
  const size_t length = text.size() < width ? text.size() : width;
  field[0] = static_cast<uint8_t>(length);
  std::memcpy(field + 1, text.data(), length);
  std::memset(field + 1 + length, 0, width - length);
}

}  // namespace tamlex::base
