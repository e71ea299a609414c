// Client frames in, events out: whole and fragmented messages, control
// frames among fragments, and every frame the reader must fail the
// connection on, with its close code. Each stream is read whole and a byte
// at a time through an InputBuffer, and both must give the same events.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/InputBuffer.h"
#include "protocol/WebSocketReader.h"

namespace nb {
namespace {

using Kind = WebSocketReader::Kind;

// One event reduced to plain values so the defaulted == can compare kind, payload and code; code
// stays 0 unless a row sets it for Close or Fail.
struct Seen {
  Kind kind;
  std::string payload;
  std::uint16_t code = 0;
  bool operator==(const Seen&) const = default;
};

// Lets gtest print a Seen on failure. The names array is indexed by the kind's integer value, so
// it relies on Kind listing these seven in this order; only the first 40 payload bytes follow the
// full size, and a zero code is left out.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  const char* names[] = {"NeedMore", "Text", "Binary", "Ping", "Pong", "Close", "Fail"};
  out << names[static_cast<int>(seen.kind)] << "(" << seen.payload.size() << " bytes ";
  out << ::testing::PrintToString(seen.payload.substr(0, 40));
  return out << (seen.code != 0 ? ", code " + std::to_string(seen.code) : "") << ")";
}

// Parts of a frame's first byte: the FIN bit, OR-ed with one of the opcodes below, which sit in
// the low four bits.
constexpr unsigned char kFin = 0x80;
constexpr unsigned char kText = 0x1;
constexpr unsigned char kBinary = 0x2;
constexpr unsigned char kContinuation = 0x0;
constexpr unsigned char kClose = 0x8;
constexpr unsigned char kPing = 0x9;
constexpr unsigned char kPong = 0xA;
// Sentinel for Frame's claimed parameter meaning "use the payload's own size"; because of it, a
// claimed length of all ones can't be written.
constexpr std::uint64_t kActualLength = ~std::uint64_t{0};

// A client frame: first header byte, then the length in its shortest form
// (or the claimed one instead), the mask key and the masked payload.
std::string Frame(unsigned char first, const std::string& payload, bool masked = true,
                  std::uint64_t claimed = kActualLength) {
  // A claimed length changes only the header, so rows can announce a frame far too large while
  // sending no payload at all.
  const std::uint64_t length = claimed == kActualLength ? payload.size() : claimed;
  std::string frame(1, static_cast<char>(first));
  const unsigned char maskBit = masked ? 0x80 : 0x00;
  int lengthBytes = 0;
  // Shortest length form: under 126 fits the 7-bit field; up to 0xFFFF writes 126 and two bytes;
  // anything larger writes 127 and eight.
  if (length < 126) {
    frame += static_cast<char>(maskBit | length);
  } else if (length <= 0xFFFF) {
    frame += static_cast<char>(maskBit | 126);
    lengthBytes = 2;
  } else {
    frame += static_cast<char>(maskBit | 127);
    lengthBytes = 8;
  }
  // Big-endian, highest byte first; the char cast keeps the low eight bits of each shift, so for
  // 300, i=1 gives 0x01 and i=0 gives 0x2C.
  for (int i = lengthBytes - 1; i >= 0; --i) frame += static_cast<char>(length >> (8 * i));
  // The same key as in the first row's literal, so Frame(kFin | kText, "Hello") yields those
  // eleven bytes.
  const unsigned char mask[4] = {0x37, 0xfa, 0x21, 0x3d};
  if (masked) frame.append(reinterpret_cast<const char*>(mask), 4);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // Byte i is XORed with key byte i % 4; unmasked frames copy the payload as it is.
    frame += masked ? static_cast<char>(payload[i] ^ mask[i % 4]) : payload[i];
  }
  return frame;
}

// The code goes in two big-endian bytes before the reason, so 1000 gives 0x03 0xE8.
std::string CloseBody(std::uint16_t code, const std::string& reason) {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason;
}

// Every event of the stream given whole.
std::vector<Seen> ReadWhole(const std::string& stream, std::size_t maxMessage) {
  WebSocketReader reader(maxMessage);
  std::vector<Seen> seen;
  std::string_view rest = stream;
  while (!reader.Finished()) {
    const WebSocketReader::Event event = reader.Next(rest);
    // The reader must never claim more bytes than it was given, or remove_prefix would run past
    // the end.
    EXPECT_LE(event.used, rest.size());
    rest.remove_prefix(event.used);
    // NeedMore means the bytes ran out and isn't recorded; the loop also ends once Finished,
    // leaving bytes after a Close or Fail unread.
    if (event.kind == Kind::NeedMore) break;
    seen.push_back({event.kind, std::string(event.payload), event.code});
  }
  return seen;
}

// Every event of the stream received a byte at a time into an InputBuffer.
std::vector<Seen> ReadByteByByte(const std::string& stream, std::size_t maxMessage) {
  WebSocketReader reader(maxMessage);
  InputBuffer input;
  std::vector<Seen> seen;
  for (char c : stream) {
    *input.Reserve(1) = c;
    input.Commit(1);
    for (;;) {
      const WebSocketReader::Event event = reader.Next(input);
      if (event.kind == Kind::NeedMore) break;
      seen.push_back({event.kind, std::string(event.payload), event.code});
      // Stop at Close or Fail, as ReadWhole does, so later bytes are never fed.
      if (reader.Finished()) return seen;
    }
    // Nothing here removes bytes from input, so after NeedMore the reader must have taken every
    // committed byte and kept any partial frame itself.
    EXPECT_EQ(input.Size(), 0u);
  }
  return seen;
}

TEST(WebSocketReading, EventsOfFrameStreams) {
  // longest is exactly the limit, so that size must pass and one byte more must fail; big exceeds
  // 0xFFFF, so it takes the eight-byte length, and its row raises the limit to 100000.
  constexpr std::size_t kLimit = WebSocketReader::kDefaultMaxMessage;
  const std::string longest(kLimit, 'x');
  const std::string big(70000, 'b');
  struct Row {
    const char* what;
    std::string stream;
    std::vector<Seen> events;
    std::size_t maxMessage = kLimit;
  };
  // Fail rows expect one event with the reason and close code: 1002 for protocol errors, 1007 for
  // bytes that aren't UTF-8, 1009 for size. In the across-fragments row the second claim is kLimit
  // - 10000 + 1, which with the first 10000 bytes makes kLimit + 1.
  const Row rows[] = {
      // RFC 6455 section 5.7: a single-frame masked text message.
      {"RFC's masked Hello",
       std::string("\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58", 11),
       {{Kind::Text, "Hello"}}},
      {"text", Frame(kFin | kText, "hi there"), {{Kind::Text, "hi there"}}},
      {"binary with any bytes",
       Frame(kFin | kBinary, std::string("\0\r\n\xff", 4)),
       {{Kind::Binary, std::string("\0\r\n\xff", 4)}}},
      {"empty text", Frame(kFin | kText, ""), {{Kind::Text, ""}}},
      {"two messages",
       Frame(kFin | kText, "one") + Frame(kFin | kBinary, "two"),
       {{Kind::Text, "one"}, {Kind::Binary, "two"}}},
      {"fragmented",
       Frame(kText, "Hel") + Frame(kContinuation, "") + Frame(kFin | kContinuation, "lo"),
       {{Kind::Text, "Hello"}}},
      {"ping and pong between fragments",
       Frame(kBinary, "a") + Frame(kFin | kPing, "p") + Frame(kFin | kPong, "q") +
           Frame(kFin | kContinuation, "b"),
       {{Kind::Ping, "p"}, {Kind::Pong, "q"}, {Kind::Binary, "ab"}}},
      {"character cut between fragments",
       Frame(kText, "\xe2\x82") + Frame(kFin | kContinuation, "\xac"),
       {{Kind::Text, "\xe2\x82\xac"}}},
      {"16-bit length",
       Frame(kFin | kBinary, std::string(300, 'm')),
       {{Kind::Binary, std::string(300, 'm')}}},
      {"64-bit length", Frame(kFin | kBinary, big), {{Kind::Binary, big}}, 100000},
      {"longest message", Frame(kFin | kText, longest), {{Kind::Text, longest}}},
      {"longest message in fragments",
       Frame(kText, longest.substr(0, 10000)) + Frame(kFin | kContinuation, longest.substr(10000)),
       {{Kind::Text, longest}}},
      {"close with code and reason",
       Frame(kFin | kClose, CloseBody(1000, "bye")),
       {{Kind::Close, "bye", 1000}}},
      {"close of an application's code",
       Frame(kFin | kClose, CloseBody(4000, "")),
       {{Kind::Close, "", 4000}}},
      {"close without code", Frame(kFin | kClose, ""), {{Kind::Close, "", 1005}}},
      {"nothing read after close",
       Frame(kFin | kClose, "") + Frame(kFin | kText, "late"),
       {{Kind::Close, "", 1005}}},
      {"unmasked", Frame(kFin | kText, "hi", false), {{Kind::Fail, "frame not masked", 1002}}},
      {"reserved opcode", Frame(kFin | 0x3, "x"), {{Kind::Fail, "unknown opcode", 1002}}},
      {"reserved control opcode", Frame(kFin | 0xB, ""), {{Kind::Fail, "unknown opcode", 1002}}},
      {"RSV1 set", Frame(kFin | 0x40 | kText, "x"), {{Kind::Fail, "reserved bits set", 1002}}},
      {"RSV3 set", Frame(kFin | 0x10 | kBinary, "x"), {{Kind::Fail, "reserved bits set", 1002}}},
      // Refused on the header alone: none of the payload is sent.
      {"too long in one frame",
       Frame(kFin | kText, "", true, kLimit + 1),
       {{Kind::Fail, "message too big", 1009}}},
      {"too long across fragments",
       Frame(kText, std::string(10000, 'x')) +
           Frame(kFin | kContinuation, "", true, kLimit - 10000 + 1),
       {{Kind::Fail, "message too big", 1009}}},
      {"64-bit length with the top bit",
       Frame(kFin | kBinary, "", true, std::uint64_t{1} << 63),
       {{Kind::Fail, "frame length out of range", 1002}}},
      {"control frame too long",
       Frame(kFin | kPing, std::string(126, 'p')),
       {{Kind::Fail, "control frame too long", 1002}}},
      {"fragmented control frame",
       Frame(kPing, "p"),
       {{Kind::Fail, "control frame fragmented", 1002}}},
      {"continuation without a message",
       Frame(kFin | kContinuation, "x"),
       {{Kind::Fail, "continuation without a message", 1002}}},
      {"new message inside a fragmented one",
       Frame(kText, "a") + Frame(kFin | kText, "b"),
       {{Kind::Fail, "new message inside a fragmented one", 1002}}},
      {"text not UTF-8", Frame(kFin | kText, "caf\xe9"), {{Kind::Fail, "text not UTF-8", 1007}}},
      {"binary need not be UTF-8", Frame(kFin | kBinary, "caf\xe9"), {{Kind::Binary, "caf\xe9"}}},
      {"close of one byte",
       Frame(kFin | kClose, "\x03"),
       {{Kind::Fail, "malformed close frame", 1002}}},
      {"close with code 1005",
       Frame(kFin | kClose, CloseBody(1005, "")),
       {{Kind::Fail, "invalid close code", 1002}}},
      {"close with code 999",
       Frame(kFin | kClose, CloseBody(999, "")),
       {{Kind::Fail, "invalid close code", 1002}}},
      {"close reason not UTF-8",
       Frame(kFin | kClose, CloseBody(1000, "\xff")),
       {{Kind::Fail, "text not UTF-8", 1007}}},
      {"nothing read after a failure",
       Frame(kFin | kText, "x", false) + Frame(kFin | kText, "y"),
       {{Kind::Fail, "frame not masked", 1002}}},
  };
  // Both readings must give exactly the row's events, so how the stream is split can't change the
  // outcome.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(ReadWhole(row.stream, row.maxMessage), row.events);
    EXPECT_EQ(ReadByteByByte(row.stream, row.maxMessage), row.events);
  }
}

// Once finished, Next consumes nothing and returns the final event again.
TEST(WebSocketReading, FinishedReaderRepeatsItsLastEvent) {
  WebSocketReader reader;
  const std::string close = Frame(kFin | kClose, CloseBody(1001, "away"));
  const WebSocketReader::Event first = reader.Next(close + "more");
  // used covers only the close frame; the bytes of "more" stay with the caller.
  EXPECT_EQ(first.used, close.size());
  const WebSocketReader::Event again = reader.Next("more");
  EXPECT_TRUE(reader.Finished());
  EXPECT_EQ(again.kind, Kind::Close);
  EXPECT_EQ(again.code, 1001);
  EXPECT_EQ(again.payload, "away");
  EXPECT_EQ(again.used, 0u);
}

}  // namespace
}  // namespace nb
