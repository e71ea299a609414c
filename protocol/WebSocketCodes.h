#pragma once
// The numbers of the WebSocket protocol (RFC 6455) that the relay's framing
// uses, and the reasons it gives when it fails a connection, in one place.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nb::ws {

// The frame opcodes. The ones not named here are reserved, and a frame that
// carries one fails the connection.
enum class Opcode : std::uint8_t {
  Continuation = 0x0,
  Text = 0x1,
  Binary = 0x2,
  Close = 0x8,
  Ping = 0x9,
  Pong = 0xA,
};

// Close codes (RFC 6455 section 7.4.1).
inline constexpr std::uint16_t kCloseNormal = 1000;
inline constexpr std::uint16_t kCloseGoingAway = 1001;
inline constexpr std::uint16_t kCloseProtocolError = 1002;
inline constexpr std::uint16_t kCloseUnsupportedData = 1003;
// Never sent: stands for a close frame without a code.
inline constexpr std::uint16_t kCloseNoStatus = 1005;
inline constexpr std::uint16_t kCloseInvalidData = 1007;
inline constexpr std::uint16_t kClosePolicyViolation = 1008;
inline constexpr std::uint16_t kCloseTooBig = 1009;
inline constexpr std::uint16_t kCloseInternalError = 1011;

// A control frame carries at most this many payload bytes; a close frame's
// reason, after its two-byte code, two fewer.
inline constexpr std::size_t kMaxControlPayload = 125;
inline constexpr std::size_t kMaxCloseReason = kMaxControlPayload - 2;

// The reasons the reader gives with the close code when it fails a
// connection; short, since a close frame holds at most 123 bytes of reason.
namespace reason {
inline constexpr std::string_view Unmasked = "frame not masked";
inline constexpr std::string_view Reserved = "reserved bits set";
inline constexpr std::string_view UnknownOpcode = "unknown opcode";
inline constexpr std::string_view ControlTooLong = "control frame too long";
inline constexpr std::string_view ControlFragmented = "control frame fragmented";
inline constexpr std::string_view NoMessageToContinue = "continuation without a message";
inline constexpr std::string_view MessageUnfinished = "new message inside a fragmented one";
inline constexpr std::string_view LengthTooLarge = "frame length out of range";
inline constexpr std::string_view MessageTooBig = "message too big";
inline constexpr std::string_view TextNotUtf8 = "text not UTF-8";
inline constexpr std::string_view BadCloseFrame = "malformed close frame";
inline constexpr std::string_view BadCloseCode = "invalid close code";
inline constexpr std::string_view LineBreakOrNul = "line break or NUL in a line";
}  // namespace reason

// Why a WebSocket handshake (or, for its Host, any request) is refused: the body of the HTTP
// refusal, which shows in a browser's console or in the page of someone who opened the address by
// hand.
namespace refusal {
inline constexpr std::string_view NotGet = "A WebSocket connection opens with GET.";
inline constexpr std::string_view OldHttp = "A WebSocket connection needs HTTP/1.1.";
inline constexpr std::string_view NotUpgrade = "This address takes WebSocket connections only.";
inline constexpr std::string_view Version = "Only WebSocket version 13 is spoken here.";
inline constexpr std::string_view BadKey = "The WebSocket key is missing or malformed.";
inline constexpr std::string_view NoOrigin = "A WebSocket connection must name its origin.";
inline constexpr std::string_view Origin = "Pages from this origin may not connect.";
inline constexpr std::string_view UnknownHost =
    "This relay does not answer to that name. Open the page by the relay's address, or by a "
    "name given to natterbox-relay with --web-host.";
}  // namespace refusal

}  // namespace nb::ws
