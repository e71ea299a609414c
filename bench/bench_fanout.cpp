// Fan-out through the relay: N clients log in, S of them post, everyone
// reads everything. Measures deliveries per second and post-to-receipt
// latency, and checks that every client got every message in one common
// order. Prints one JSON line; progress goes to standard error.
//
//   bench_fanout [--clients N] [--senders S] [--rate R] [--window W] [--bytes B]
//                [--seconds D] [--warmup D] [--readers K] [--coalesce-us U]
//                [--stuck X] [--probe-ms P] [--relay PATH | --connect HOST:PORT]

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "fanout/FanoutRun.h"
#include "fanout/Options.h"
#include "fanout/Report.h"

int main(int argc, char** argv) {
  fanout::Options options;
  std::string error;
  switch (fanout::ParseOptions(argc, argv, options, error)) {
    case fanout::ParseResult::Help:
      fanout::PrintUsage(false);
      return 0;
    case fanout::ParseResult::Bad:
      std::fprintf(stderr, "bench_fanout: %s\n", error.c_str());
      fanout::PrintUsage(true);
      return 2;
    case fanout::ParseResult::Run:
      break;
  }
  // Every send passes MSG_NOSIGNAL; this covers the writes that cannot.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    fanout::FanoutRun run(options);
    return run.Execute();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_fanout: %s\n", e.what());
    fanout::PrintFailureJson(e.what());
    return 1;
  }
}
