#pragma once
// The name a relay is announced under before any clash renames it.

#include <string>

namespace nb::discovery {

// "Natterbox on HOST", HOST being this machine's host name without a
// domain; "Natterbox" alone when the system will not tell the name. Any
// thread.
std::string DefaultServiceName();

}  // namespace nb::discovery
