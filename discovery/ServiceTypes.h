#pragma once
// What a relay is announced as on the LAN (DNS-SD), in one place for the
// side that announces and the side that browses.

#include <string_view>

namespace nb::discovery {

// The relay's chat port.
inline constexpr std::string_view kChatServiceType = "_natterbox._tcp";
// The chat page, for anything that lists web servers on the LAN; its TXT
// record names the page's path, as DNS-SD's convention for _http asks.
inline constexpr std::string_view kWebServiceType = "_http._tcp";
inline constexpr std::string_view kWebPathRecord = "path=/";

}  // namespace nb::discovery
