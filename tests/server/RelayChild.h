#pragma once
// natterbox-relay started as a child process on a port the system picks.
// The tests start it with --no-announce: through the machine's own Avahi it
// would show on the real network.

#include <string>

#include "support/ChildProcess.h"
#include "support/ListeningPort.h"

namespace nb::test {

inline const std::string kRelay = NB_RELAY_PATH;

// Waits for the relay's "Listening on port N" and returns N; 0 if it did
// not come.
inline int StartRelay(ChildProcess& relay) { return ReadListeningPort(relay); }

}  // namespace nb::test
