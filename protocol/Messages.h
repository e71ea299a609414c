#pragma once
// The user-facing failure texts of the TCP component layer, each exactly as a
// user or a peer program meets it. Socket error texts live in SocketErrors.cpp.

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

}  // namespace nb::msg
