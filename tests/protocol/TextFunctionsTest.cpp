/*
 * Checks Trim and AnsiPos. Trim drops bytes 0 to 32 from both ends but keeps them inside, and
 * keeps bytes above 32 such as 0x7F, 0x80 and 0xA0. AnsiPos gives the one-based index of the first
 * match, and 0 for no match or an empty pattern. Under a double-byte code page, AnsiPos also skips
 * a match that would start on a trail byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/FakeDoubleByteCodePage.h"
#include "protocol/TextFunctions.h"

namespace nb {
namespace {

using namespace std::string_literals;

TEST(Trim, StripsBytesUpTo32AtBothEndsOnly) {
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {" \t\r\n\0\x1F"s, ""},
      {"\0 a b\r\n c \x01"s, "a b\r\n c"},
      {"!\x7F\x80", "!\x7F\x80"},
      {" \xA0 ", "\xA0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(Trim(c.text), c.trimmed);
  }
}

struct PosCase {
  std::string substr;
  std::string s;
  int pos;
};

TEST(AnsiPos, GivesTheOneBasedPositionOfTheFirstMatch) {
  const PosCase cases[] = {
      {",", "a,b,c", 2},  {",", ",", 1},  {",", "abc,", 4}, {",", "abc", 0}, {"bc", "abcbc", 2},
      {"abcd", "abc", 0}, {"", "abc", 0}, {",", "", 0},     {"", "", 0},     {"\0"s, "a\0"s, 2},
  };
  for (const PosCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.substr) + " in " + testing::PrintToString(c.s));
    EXPECT_EQ(AnsiPos(c.substr, c.s), c.pos);
  }
}

TEST(AnsiPos, NeverMatchesOnATrailByte) {
  const test::FakeDoubleByteCodePage fakePage;
  // In "\x81,," the first comma is the trail of \x81, so the match is the second comma at 3; a
  // lone "\x81," has no match at all.
  const PosCase cases[] = {
      {",", "\x81,", 0},
      {",", "\x81,,", 3},
      {",", "\x81,\x82,a,", 6},
      {"\x82", "\x81\x82", 0},
      {"\x82\x82", "\x81\x82\x82\x82", 3},
      {"\x81", "\x81\x81\x81", 1},
      {"\x81", "a\x81", 2},
  };
  for (const PosCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.substr) + " in " + testing::PrintToString(c.s));
    EXPECT_EQ(AnsiPos(c.substr, c.s, fakePage), c.pos);
  }
}

}  // namespace
}  // namespace nb
