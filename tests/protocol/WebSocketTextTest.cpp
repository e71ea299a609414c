// What a WebSocket message's bytes must be: UTF-8 in a text message, and for
// the relay, a line without CR, LF or NUL.

#include <gtest/gtest.h>

#include <string>

#include "protocol/Utf8.h"
#include "protocol/WebSocketLine.h"

namespace nb {
namespace {

// Each row pairs bytes with whether IsUtf8 must accept them; the surrogate gap and U+10FFFF are
// tested from both sides, and NUL counts as valid here.
TEST(WebSocketText, Utf8) {
  struct Row {
    const char* what;
    std::string bytes;
    bool valid;
  };
  const Row rows[] = {
      {"empty", "", true},
      {"ASCII with NUL", std::string("a\0b", 3), true},
      {"two bytes", "\xc3\xa9", true},
      {"three bytes", "\xe2\x82\xac", true},
      {"four bytes", "\xf0\x9d\x84\x9e", true},
      {"last before the surrogates", "\xed\x9f\xbf", true},
      {"first after the surrogates", "\xee\x80\x80", true},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", true},
      {"overlong NUL", "\xc0\x80", false},
      {"overlong two bytes", "\xc1\xbf", false},
      {"overlong three bytes", "\xe0\x9f\xbf", false},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"lead byte F5", "\xf5\x80\x80\x80", false},
      {"FF", "\xff", false},
      {"lone trail byte", "a\x80", false},
      {"cut short at the end", "ab\xe2\x82", false},
      {"trail byte missing inside", "\xe2\x82z", false},
      {"Latin-1", "caf\xe9", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsUtf8(row.bytes), row.valid) << row.what;
  }
}

// A line may hold any bytes but CR, LF and NUL, so tab and 0xFF pass: this check is separate from
// UTF-8.
TEST(WebSocketText, ProtocolLines) {
  EXPECT_TRUE(IsProtocolLine(""));
  EXPECT_TRUE(IsProtocolLine("Hello, \t\xff world"));
  for (const std::string& message :
       {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3), std::string("a\r\n")}) {
    EXPECT_FALSE(IsProtocolLine(message)) << ::testing::PrintToString(message);
  }
  // A message that isn't a line is refused with close code 1008, the policy-violation code.
  EXPECT_EQ(kCloseNotALine, 1008);
}

}  // namespace
}  // namespace nb
