// The code page 437 table: known glyphs, a round trip of every byte, and what
// has no CP437 form.
#include <gtest/gtest.h>

#include <set>

#include "base/cp437.h"

using namespace tamlex::base;

namespace {

// Fixed pairs catch what the round trip below cannot: two swapped glyphs would still round-trip.
// Low bytes are expected as glyphs, so 0x0D is U+266A, not a carriage return.
TEST(Cp437Test, KnownGlyphs) {
  struct Case {
    uint8_t byte;
    char32_t cp;
  };
  const Case cases[] = {
      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'},
      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'},
      {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xDA, U'\u250C'}, {0xBF, U'\u2510'},
      {0xC0, U'\u2514'}, {0xD9, U'\u2518'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'},
      {0xFF, U'\u00A0'}, {'A', U'A'},      {' ', U' '},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.byte), c.cp) << int(c.byte);
}

TEST(Cp437Test, EveryByteRoundTripsAndGlyphsAreDistinct) {
  std::set<char32_t> seen;
  // An int counter, since a uint8_t would wrap at 255 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " shares its glyph";
    EXPECT_EQ(UnicodeToCp437(cp), b) << "byte " << b;
  }
}

// U+000D encodes to 0x0D although that byte decodes to U+266A, so two code points share a byte and
// only the trip starting from a byte is exact.
TEST(Cp437Test, ControlCodesAndUnknownCodePoints) {
  EXPECT_EQ(UnicodeToCp437(U'\r'), '\r');
  EXPECT_EQ(UnicodeToCp437(U'\x1b'), 0x1B);
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), '?');  // euro sign: not in CP437
  EXPECT_EQ(UnicodeToCp437(U'\U0001F600'), '?');
}

}  // namespace
