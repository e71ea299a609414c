#pragma once
// natterbox-relay started as a child process on a port the system picks.

#include <string>

#include "support/ChildProcess.h"

namespace nb::test {

inline const std::string kRelay = NB_RELAY_PATH;

// Waits for the relay's "Listening on port N" and returns N; 0 if it did
// not come.
inline int StartRelay(ChildProcess& relay) {
  std::string line = relay.ReadErrorLine();
  const std::string prefix = "Listening on port ";
  if (line.rfind(prefix, 0) != 0 || line.back() != '\n') return 0;
  return std::stoi(line.substr(prefix.size()));
}

}  // namespace nb::test
