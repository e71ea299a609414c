// The frames the relay sends: unmasked, final, with the length in its
// shortest form, and control frames that stay within 125 bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "protocol/WebSocketWriter.h"

namespace nb {
namespace {

TEST(WebSocketWriting, BinaryHeaders) {
  struct Row {
    std::uint64_t size;
    std::string header;
  };
  const Row rows[] = {
      {0, std::string("\x82\x00", 2)},
      {125, "\x82\x7d"},
      {126, std::string("\x82\x7e\x00\x7e", 4)},
      {16385, std::string("\x82\x7e\x40\x01", 4)},
      {65535, "\x82\x7e\xff\xff"},
      {65536, std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
      {0x0102030405060708, "\x82\x7f\x01\x02\x03\x04\x05\x06\x07\x08"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    EXPECT_EQ(WebSocketBinaryHeader(row.size).View(), row.header);
  }
  EXPECT_EQ(WebSocketFrame(ws::Opcode::Text, "Hello"), "\x81\x05Hello");
}

TEST(WebSocketWriting, ControlFrames) {
  EXPECT_EQ(WebSocketPong(""), std::string("\x8a\x00", 2));
  EXPECT_EQ(WebSocketPong(std::string(125, 'p')), "\x8a\x7d" + std::string(125, 'p'));
  EXPECT_THROW(WebSocketPong(std::string(126, 'p')), std::invalid_argument);

  EXPECT_EQ(WebSocketClose(1000, "bye"),
            "\x88\x05\x03\xe8"
            "bye");
  EXPECT_EQ(WebSocketClose(1009), "\x88\x02\x03\xf1");
  // A close that named no code is answered by one that names none either.
  EXPECT_EQ(WebSocketClose(ws::kCloseNoStatus, "ignored"), std::string("\x88\x00", 2));
  // 123 bytes of reason fit; a two-byte character that would end at the
  // 124th is left out whole.
  const std::string fits(123, 'r');
  EXPECT_EQ(WebSocketClose(1000, fits), "\x88\x7d\x03\xe8" + fits);
  const std::string almost(122, 'r');
  EXPECT_EQ(WebSocketClose(1000, almost + "\xc3\xa9"), "\x88\x7c\x03\xe8" + almost);
}

}  // namespace
}  // namespace nb
