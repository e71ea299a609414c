#pragma once
// The relay's fixed lines as a client meets them on the wire. The generator
// keeps its own copy on purpose: it checks the relay's bytes from outside.

#include <cstddef>
#include <string_view>

namespace fanout::wire {

inline constexpr std::string_view Greeting = "Natterbx connection established...";
inline constexpr std::string_view Welcome = "Welcome to the Natterbox.";
inline constexpr std::string_view SystemName = "System";
// A connection's name until it has logged in.
inline constexpr std::string_view LoggingIn = "Logging In";
inline constexpr std::string_view SenderSeparator = ": ";
inline constexpr std::string_view JoinSuffix = " has just logged in.";
inline constexpr std::string_view LeaveSuffix = " has left the Gabworks.";
inline constexpr std::string_view LineEnd = "\r\n";
// Longest line either side may send, line end excluded.
inline constexpr std::size_t kMaxLine = 16383;

}  // namespace fanout::wire
