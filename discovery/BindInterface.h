#pragma once
// Where a relay bound to one address can be announced: the LAN must only
// be told of a relay that it can reach.

#include <string>

namespace nb::discovery {

// Every interface: the relay listens on all of this machine's addresses.
inline constexpr int kAllInterfaces = -1;
// None: the relay listens on a loopback address, which no other machine reaches.
inline constexpr int kNoInterface = 0;

// The index of the interface that has the dotted IPv4 address bind;
// kAllInterfaces for an empty bind, kNoInterface for a loopback address or
// one that no interface has. Any thread.
int BindInterface(const std::string& bind);

}  // namespace nb::discovery
