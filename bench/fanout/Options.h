#pragma once
// The generator's command line.

#include <cstdint>
#include <string>

namespace fanout {

struct Options {
  std::uint32_t clients = 100;
  std::uint32_t senders = 10;
  // Clients that log in and then never read again; the last ones, never senders.
  std::uint32_t stuck = 0;
  double rate = 0;  // messages/s over all senders; 0: bound by the window only
  std::uint32_t window = 8;
  std::uint32_t bytes = 64;  // the whole relayed line, CR LF included
  double seconds = 10;
  double warmup = 1;
  std::uint32_t readers = 1;
  // Shortest time between two epoll rounds of a reader. A relay that sends
  // each line on its own makes every recv take one line; a pause lets them
  // pile up, at the price of up to this much latency.
  std::uint32_t coalesceUs = 0;
  // Every this many ms of the measured period, a fresh connection times the
  // relay's greeting; 0: none.
  std::uint32_t probeMs = 0;
  // The clients are browsers: WebSocket on the relay's web port.
  bool web = false;
  // Two runs under the same load, line clients and then browsers, and how
  // the relay's CPU per delivery compares.
  bool compare = false;
  std::string relay;    // relay program to start; empty: the one in this build tree
  std::string connect;  // HOST:PORT of a relay that is already running
};

enum class ParseResult { Run, Help, Bad };

// On Bad, `error` says which option was wrong.
ParseResult ParseOptions(int argc, char** argv, Options& options, std::string& error);

void PrintUsage(bool toStderr);

}  // namespace fanout
