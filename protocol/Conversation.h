#pragma once
// The fixed texts of the conversation between a client and the relay, each
// exactly as it goes over the wire or into the relay's view.

#include <string_view>

namespace nb::conv {

// The relay's first line to a new connection, before it reads anything.
inline constexpr std::string_view Greeting = "Natterbx connection established...";
// A connection's name until its login line has arrived.
inline constexpr std::string_view LoggingIn = "Logging In";
// The sender name of the relay's notices and of its operator.
inline constexpr std::string_view SystemName = "System";
// Follows the login name in the join notice.
inline constexpr std::string_view JoinSuffix = " has just logged in.";
// The relay's line to a client that has just logged in, after the join notice.
inline constexpr std::string_view Welcome = "Welcome to the Natterbox.";
// Follows the connection's name in the leave notice.
inline constexpr std::string_view LeaveSuffix = " has left the Gabworks.";
// Between the sender name and the message text of a relay line.
inline constexpr std::string_view SenderSeparator = ": ";

}  // namespace nb::conv
