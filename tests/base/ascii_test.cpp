// Upper case of a to z only: code page 437 letters and punctuation stay.
#include <gtest/gtest.h>

#include "base/ascii.h"

using namespace tamlex::base;

TEST(UpperAscii, ChangesOnlyAToZ) {
  EXPECT_EQ(UpperAscii("van doe-o'neil \x82\x81 z{"), "VAN DOE-O'NEIL \x82\x81 Z{");
  EXPECT_EQ(UpperAscii(static_cast<uint8_t>(0xE1)), 0xE1);  // sharp s, not a letter here
  EXPECT_EQ(UpperAscii('`'), '`');
  EXPECT_EQ(UpperAscii('a'), 'A');
}
