#pragma once
// Why a relay is not announced, as the announcer reports it: each says the
// cause and, where it mends itself, that the announcer goes on trying. A
// program puts them after a lead-in of its own (see natterbox-relay).

#include <string_view>

namespace nb::discovery::text {

inline constexpr std::string_view DaemonNotRunning =
    "the Avahi daemon is not running (announced once it runs)";
inline constexpr std::string_view NoSystemBus =
    "the system D-Bus is not running (announced once it runs)";
// Followed by Avahi's reason.
inline constexpr std::string_view AvahiUnreachable =
    "Avahi cannot be reached (tried again every 5 seconds): ";
inline constexpr std::string_view ServiceRefused = "Avahi refused the service: ";
inline constexpr std::string_view NoPollThread = "Avahi's event thread could not be started";

}  // namespace nb::discovery::text
