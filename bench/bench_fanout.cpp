// Fan-out through the relay: N clients log in, S of them post, everyone
// reads everything. Measures deliveries per second and post-to-receipt
// latency, and checks that every client got every message in one common
// order. The clients speak the line protocol, or with --web are browsers on
// the relay's web port; --compare runs both under the same load. Prints one
// JSON line per run (and one comparing them); progress goes to standard
// error.
//
//   bench_fanout [--clients N] [--senders S] [--rate R] [--window W] [--bytes B]
//                [--seconds D] [--warmup D] [--readers K] [--coalesce-us U]
//                [--stuck X] [--probe-ms P] [--web | --compare]
//                [--relay PATH | --connect HOST:PORT]

#include <algorithm>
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
    if (!options.compare) {
      fanout::FanoutRun run(options);
      return run.Execute();
    }
    // The same load twice, each against a relay of its own, line clients
    // first; both runs are checked as a single one is.
    fanout::Options lines = options;
    fanout::Options browsers = options;
    browsers.web = true;
    fanout::FanoutRun lineRun(lines);
    const int lineCode = lineRun.Execute();
    fanout::FanoutRun browserRun(browsers);
    const int browserCode = browserRun.Execute();
    fanout::PrintComparisonJson(lineRun.Outcome(), browserRun.Outcome());
    return std::max(lineCode, browserCode);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_fanout: %s\n", e.what());
    fanout::PrintFailureJson(e.what());
    return 1;
  }
}
