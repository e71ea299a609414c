#pragma once
// The user-facing failure texts of the TCP component layer and of posting, each
// exactly as a user or a peer program meets it. Socket error texts live in
// SocketErrors.cpp.

#include <string_view>

namespace nb::msg {

inline constexpr std::string_view ConnectionClosedGracefully = "Connection Closed Gracefully.";
inline constexpr std::string_view NotConnected = "Not Connected";
inline constexpr std::string_view ReadTimeout = "Read Timeout";
inline constexpr std::string_view MaxLineLengthExceeded = "Max line length exceeded.";
inline constexpr std::string_view Disconnected = "Disconnected.";
inline constexpr std::string_view CouldNotBindSocket =
    "Could not bind socket. Address and port are already in use.";
inline constexpr std::string_view AlreadyConnected = "Already connected.";
inline constexpr std::string_view TerminateThreadTimeout = "Terminate Thread Timeout";
// Followed by the system's reason.
inline constexpr std::string_view ThreadCreationError = "Thread creation error: ";
// A post too long to go through the relay: MessageTooLongBefore, the number
// of bytes it is over, MessageTooLongByte or MessageTooLongBytes, then
// MessageTooLongAfter, as in "This message is 12 bytes too long to send. ...".
inline constexpr std::string_view MessageTooLongBefore = "This message is ";
inline constexpr std::string_view MessageTooLongByte = " byte";
inline constexpr std::string_view MessageTooLongBytes = " bytes";
inline constexpr std::string_view MessageTooLongAfter =
    " too long to send. Shorten it and post it again.";

}  // namespace nb::msg
