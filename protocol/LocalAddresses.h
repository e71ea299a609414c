#pragma once
// The machine's own IPv4 addresses, for telling people where to reach a
// relay that listens on all of them.

#include <string>
#include <vector>

namespace nb {

// The dotted IPv4 addresses of the interfaces that are up, in the system's
// order, without the loopback ones and without duplicates. Empty when the
// machine has no such address or the system will not say. Any thread.
std::vector<std::string> LocalIPv4Addresses();

}  // namespace nb
