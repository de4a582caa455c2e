// The screen source compiler: the sequences it emits for small sources and the
// sources it refuses, each with the line at fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/cp437.h"
#include "door/console/display.h"
#include "screen_source.h"

using namespace tamlex::base;
using namespace tamlex::console;

namespace {

const std::string kStart = "\x1b[0;37;40m\x1b[2J\x1b[1;1H";
const std::string kEnd = "\x1b[0m";

TEST(ScreenSourceTest, Emits) {
  struct Case {
    const char* source;
    std::string section;
  } cases[] = {
      {"", kStart + kEnd},
      {";; a comment\nAb", kStart + "\x1b[1;1HAb" + kEnd},
      {"{fg=14}A", kStart + "\x1b[1;1H\x1b[0;1;33;40mA" + kEnd},
      {"\n   x  y", kStart + "\x1b[2;4Hx\x1b[2;7Hy" + kEnd},
      {"{fg=15,bg=1} A{bg=0} ", kStart + "\x1b[1;1H\x1b[0;1;37;44m A" + kEnd},
      {"{fg=3}┌─┐\n{fg=3}│░│", kStart + "\x1b[1;1H\x1b[0;36;40m\xDA\xC4\xBF\x1b[2;1H\xB3\xB0\xB3" + kEnd},
      {"{{x}", kStart + "\x1b[1;1H{x}" + kEnd},
      {"{fg=9}a\n{fg=9}b", kStart + "\x1b[1;1H\x1b[0;1;34;40ma\x1b[2;1Hb" + kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::string section, error;
    ASSERT_TRUE(ScreenSourceCompile(c.source, section, error)) << error;
    EXPECT_EQ(section, c.section);
  }
}

TEST(ScreenSourceTest, Refuses) {
  const std::string tooManyRows = std::string(24, '\n') + "x";
  struct Case {
    std::string source;
    const char* lineAndFault;
  } cases[] = {
      {"ok\n{fg=16}x", "line 2, column 1: unknown markup {fg=16}"},
      {"{bg=8}x", "line 1, column 1: unknown markup"},
      {"ab{blink}x", "line 1, column 3: unknown markup"},
      {"{fg=1,}x", "line 1, column 1: unknown markup"},
      {"{fg=1", "line 1, column 1: unclosed"},
      {";; c\nprice \xE2\x82\xAC", "line 2, column 7: character U+20AC"},
      // Its byte would end the section there.
      {"\n\n{fg=3}\xE2\x94\x80\xC2\xB2", "line 3, column 2: byte FDh (the glyph \xC2\xB2) is Screen.dat's section mark"},
      {"a\tb", "line 1, column 2: character U+0009"},
      {"\xC3", "line 1, column 1: malformed"},
      {"ab\n{fg=2}M\xC1\x8D", "line 2, column 2: malformed UTF-8"},  // overlong "M"
      {"\xED\xA0\x80", "line 1, column 1: malformed UTF-8"},          // a surrogate
      {"x\xF4\x90\x80\x80", "line 1, column 2: malformed UTF-8"},    // above 10FFFF
      {std::string(81, 'x'), "line 1, column 81: line longer"},
      {std::string(80, 'x'), "line 1, column 80: column 80"},
      {tooManyRows, "line 25: more than 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::string section, error;
    EXPECT_FALSE(ScreenSourceCompile(c.source, section, error));
    EXPECT_EQ(error.rfind(c.lineAndFault, 0), 0u) << error;
  }
}

// The glyph of the section mark is drawn as the replacement given.
TEST(ScreenSourceTest, ReplacesTheMarkWhenAskedTo) {
  std::string section, error;
  ASSERT_TRUE(ScreenSourceCompile("a\xC2\xB2" "b", section, error, 0xFE)) << error;
  EXPECT_EQ(section, kStart + "\x1b[1;1Ha\xFE" "b" + kEnd);
  uint8_t byte = 0;
  const std::pair<std::string, int> kGlyphs[] = {
      {"\xE2\x96\xA0", 0xFE}, {"2", '2'}, {"\xC2\xB2", -1}, {"\xC3\xBF", 0x98}, {"ab", -1}, {"", -1},
      {"\xE2\x82\xAC", -1}, {"\x1b", -1},
  };
  for (const auto& [glyph, want] : kGlyphs) {
    SCOPED_TRACE(glyph);
    EXPECT_EQ(ScreenMarkReplacement(glyph, byte, error), want >= 0);
    if (want >= 0) {
      EXPECT_EQ(byte, want);
    }
  }
}

// ANSI art is taken as it stands up to its SAUCE record; a mark in it is
// refused with the line and column of the file, or replaced.
TEST(ScreenArtTest, TakesArtUpToItsSauceAndRefusesTheMark) {
  std::string sauce = "SAUCE00" + std::string(121, ' ');
  std::string sauceWithComments = sauce;
  sauceWithComments[104] = 2;
  const std::string comments = "COMNT" + std::string(128, 'c');
  struct Case {
    const char* name;
    std::string art;
    uint8_t replacement;
    bool ok;
    std::string result;  // the section, or the start of the error
  };
  const Case kCases[] = {
      {"plain art", "\x1b[1;33mHi\xDB\r\n", 0, true, "\x1b[1;33mHi\xDB\r\n"},
      {"Ctrl-Z and SAUCE", "Hi\x1a" + sauce, 0, true, "Hi"},
      {"mark in the SAUCE record", "Hi\x1aSAUCE00\xFD" + std::string(120, ' '), 0, true, "Hi"},
      {"SAUCE without Ctrl-Z", "Hi" + sauce, 0, true, "Hi"},
      {"SAUCE with comments", "Hi" + comments + sauceWithComments, 0, true, "Hi"},
      {"mark", "\x1b[0m\r\nab\r\n\x1b[31mxy\xFDz", 0, false, "line 3, column 8: byte FDh"},
      {"mark replaced", "a\xFD\r\n\xFD", 0xFE, true, "a\xFE\r\n\xFE"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string section, error;
    ASSERT_EQ(ScreenArtCompile(c.art, section, error, c.replacement), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(section, c.result);
    } else {
      EXPECT_EQ(error.rfind(c.result, 0), 0u) << error;
    }
  }
  // A section that holds the mark is never joined into a file.
  std::string image;
  std::string error;
  EXPECT_FALSE(ScreenJoin({"a", "b\xFD" "c"}, image, error));
  EXPECT_EQ(error, "section 1 holds the section mark FDh");
  EXPECT_TRUE(ScreenJoin({"a", "b"}, image, error));
  EXPECT_EQ(image, "a\xFD" "b");
}

// A source can hold the glyph of every byte the local screen draws, except the
// controls, DEL, the section mark and 255.
TEST(ScreenSourceTest, CodePageMatchesScreen) {
  for (int b = 0; b < 256; ++b) {
    const bool refused = b < 32 || b == 127 || b == kSectionMark || b == 255;
    uint8_t back = 0;
    EXPECT_EQ(ScreenCp437(Cp437ToUnicode(static_cast<uint8_t>(b)), back), !refused) << b;
    if (!refused) {
      EXPECT_EQ(back, b);
    }
  }
}

}  // namespace

namespace {

// The built tool itself: a refused source gives a non-zero exit, names the file
// and line on standard error and leaves no Screen.dat behind.
TEST(MkscreensTest, RefusedSourceWritesNothing) {
  const std::string dir = ::testing::TempDir();
  const std::string good = dir + "mkscreens_good.ans.txt";
  const std::string bad = dir + "mkscreens_bad.ans.txt";
  const std::string output = dir + "mkscreens_Screen.dat";
  const std::string errors = dir + "mkscreens_err.txt";
  std::ofstream(good, std::ios::binary) << "{fg=14}ok\n";
  std::ofstream(bad, std::ios::binary) << "ok\n{fg=99}x\n";
  const std::string tool = std::string(TAMLEX_BINARY_DIR) + "/tools/mkscreens " + output;
  std::remove(output.c_str());
  int status = std::system((tool + " " + good + " " + good + " " + bad + " " + good + " " + good +
                            " 2>" + errors).c_str());
  EXPECT_NE(status, 0);
  std::ifstream err(errors);
  std::ostringstream message;
  message << err.rdbuf();
  EXPECT_NE(message.str().find(bad + ": section 2, line 2, column 1: unknown markup {fg=99}"), std::string::npos)
      << message.str();
  EXPECT_FALSE(std::ifstream(output).is_open());
  status = std::system((tool + " " + good + " " + good + " " + good + " " + good + " " + good).c_str());
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::ifstream(output).is_open());
}

}  // namespace

namespace {

// Real art as a section: the tool refuses a piece holding "²", naming the
// section, the line and the column, and builds the file with --replace-mark,
// the glyph in the mark's place and the SAUCE record left out.
TEST(MkscreensTest, ArtHoldingTheMarkIsRefusedOrItsMarkReplaced) {
  const std::string dir = ::testing::TempDir();
  const std::string good = dir + "mkscreens_art_good.ans.txt";
  const std::string art = dir + "mkscreens_art.ANS";
  const std::string output = dir + "mkscreens_art_Screen.dat";
  const std::string errors = dir + "mkscreens_art_err.txt";
  std::ofstream(good, std::ios::binary) << "ok\n";
  std::ofstream(art, std::ios::binary) << "\x1b[1;36m\xDC\xDC\r\n \xFD\xFD\x1a" << "SAUCE00" + std::string(121, '\xFD');
  const std::string tool = std::string(TAMLEX_BINARY_DIR) + "/tools/mkscreens ";
  const std::string sources = " " + good + " " + good + " " + art + " " + good + " " + good;
  std::remove(output.c_str());
  EXPECT_NE(std::system((tool + output + sources + " 2>" + errors).c_str()), 0);
  std::ifstream err(errors);
  std::ostringstream message;
  message << err.rdbuf();
  EXPECT_NE(message.str().find(art + ": section 2, line 2, column 2: byte FDh"), std::string::npos)
      << message.str();
  EXPECT_NE(message.str().find("--replace-mark"), std::string::npos) << message.str();
  EXPECT_FALSE(std::ifstream(output).is_open());

  ASSERT_EQ(std::system((tool + "--replace-mark \xE2\x96\xA0 " + output + sources).c_str()), 0);
  std::ifstream in(output, std::ios::binary);
  std::ostringstream built;
  built << in.rdbuf();
  const std::string image = built.str();
  size_t marks = 0;
  for (char c : image) marks += static_cast<uint8_t>(c) == kSectionMark ? 1 : 0;
  EXPECT_EQ(marks, 4u);
  EXPECT_NE(image.find("\xFD\x1b[1;36m\xDC\xDC\r\n \xFE\xFE\xFD"), std::string::npos);
  EXPECT_EQ(image.find("SAUCE"), std::string::npos);
}

}  // namespace
