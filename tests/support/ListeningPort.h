#pragma once
// The port that natterbox-relay, started with --port 0, says it listens on.

#include <chrono>
#include <string>

#include "support/ChildProcess.h"

namespace nb::test {

// Reads the relay's standard error (a kPipe) up to its "Listening on port N"
// line and returns N; 0 if the stream ends or the time runs out first. The
// lines before it (why the relay could not start) are appended to *earlier.
int ReadListeningPort(ChildProcess& relay, std::string* earlier = nullptr,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace nb::test
