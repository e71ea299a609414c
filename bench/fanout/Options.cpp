/*
 * Parses the generator's command line into Options, range-checking each value, and then checks the
 * options against each other. An option takes its value either as "--name=value" or as the next
 * argument; "--web", "--compare" and "--help" take none. ParseOptions writes into the caller's
 * Options in place, so any field not named on the line keeps its default, and it stops at the
 * first error with a message in `error`.
 */
#include "fanout/Options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fanout/Wire.h"

namespace fanout {

namespace {

// The usage text also documents defaults and behaviour of other parts of the generator, so a
// change of a default in Options needs the matching change here.
constexpr const char* kUsage =
    "usage: bench_fanout [--clients N] [--senders S] [--rate R] [--window W] [--bytes B]\n"
    "                    [--seconds D] [--warmup D] [--readers K] [--coalesce-us U]\n"
    "                    [--stuck X] [--probe-ms P] [--web | --compare]\n"
    "                    [--relay PATH | --connect HOST:PORT]\n"
    "\n"
    "  N clients (default 100) log in to a relay; S of them (default 10) post, at R\n"
    "  messages/s in total, or with R = 0 (default) as fast as W messages on the way\n"
    "  per sender allow (default 8). Every client reads everything. Relayed lines are\n"
    "  about B bytes (default 64). Measures D seconds (default 10) after a warm-up\n"
    "  (default 1), then drains and checks that every client got every message in\n"
    "  the same order (undelivered: what was still missing when the drain gave up\n"
    "  after 5 s without a line, 12 s with stuck clients). K reader threads\n"
    "  (default 1) serve all clients; with U > 0 a reader starts a new round of\n"
    "  reads at most every U microseconds, so that a relay that sends line by line\n"
    "  still fills each recv (adds up to U to latency; default 0).\n"
    "  With X > 0 the last X clients (never senders) are stuck: they read until\n"
    "  their welcome, with a 4 KiB receive buffer, and never again, but stay\n"
    "  connected. Figures and checks are for the other clients; the leave notices\n"
    "  of stuck clients the relay drops are expected and counted (stuck_dropped).\n"
    "  Latency is over the messages posted in the measured period, including those\n"
    "  that arrive in the drain after it.\n"
    "  With P > 0, every P ms of the measured period a fresh connection times the\n"
    "  relay's greeting and closes before logging in (greet_ms; its \"Logging In\"\n"
    "  leave notices are expected). A relay started here is stopped with SIGTERM\n"
    "  while every client is still connected; stop_ms is the time until it exits.\n"
    "  With --web the clients are browsers: each opens the chat's WebSocket on the\n"
    "  relay's web port, sends every line as a masked text frame (a fresh random\n"
    "  mask each) and reads the relay's binary frames of whole lines. --compare\n"
    "  runs twice under the same load, line clients and then browsers, each with a\n"
    "  relay of its own, and adds a line comparing the relay's CPU per delivery.\n"
    "  Starts PATH --port 0 (with --web or --compare, in both runs also --web 0\n"
    "  --bind 127.0.0.1; default: ../server/natterbox-relay beside this program)\n"
    "  unless --connect names a running relay (with --web: its web port). Prints\n"
    "  one JSON line on stdout per run; exit 0 when complete and in order, 1\n"
    "  otherwise, 2 for bad options.\n";

// strtoull needs a NUL-terminated string, hence the copy. A leading '-' is refused because
// strtoull would wrap it to a huge value; a non-NUL end refuses trailing text such as "10x"; errno
// is cleared first so an out-of-range number shows up as ERANGE. Example: "70000" for --probe-ms
// fails the high bound of 60000.
bool ParseUnsigned(std::string_view text, std::uint32_t low, std::uint32_t high,
                   std::uint32_t& out) {
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(copy.c_str(), &end, 10);
  if (copy.empty() || copy[0] == '-' || *end != '\0' || errno != 0 || value < low || value > high) {
    return false;
  }
  out = static_cast<std::uint32_t>(value);
  return true;
}

// strtod accepts exponents such as "1e3"; isfinite refuses "inf" and "nan", and a non-NUL end
// refuses trailing text.
bool ParseDouble(std::string_view text, double low, double high, double& out) {
  std::string copy(text);
  char* end = nullptr;
  double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || *end != '\0' || !std::isfinite(value) || value < low || value > high) {
    return false;
  }
  out = value;
  return true;
}

// Smallest useful line: a short name, ": m0_0_0" and CR LF. Below it the line
// is simply as long as its fields need.
constexpr std::uint32_t kMinBytes = 16;

}  // namespace

// Help goes to stdout, the usage after a bad option to stderr.
void PrintUsage(bool toStderr) { std::fputs(kUsage, toStderr ? stderr : stdout); }

ParseResult ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  constexpr std::uint32_t kMaxClients = 1'000'000;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Returns at once, so arguments after --help are not checked at all.
    if (arg == "--help" || arg == "-h") return ParseResult::Help;
    if (arg == "--web") {
      options.web = true;
      continue;
    }
    if (arg == "--compare") {
      options.compare = true;
      continue;
    }
    std::string_view name = arg;
    std::string_view value;
    // The "=" form is taken only for arguments starting with "--": "--rate=500" splits into
    // "--rate" and "500", while "--rate 500" consumes the next argument as the value, whatever it
    // looks like.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      // An unknown option given as the last argument is reported here as a missing value, not as
      // unknown.
      error = "missing value for " + std::string(arg);
      return ParseResult::Bad;
    }
    bool ok = true;
    if (name == "--clients") {
      ok = ParseUnsigned(value, 1, kMaxClients, options.clients);
    } else if (name == "--senders") {
      ok = ParseUnsigned(value, 1, kMaxClients, options.senders);
    } else if (name == "--stuck") {
      ok = ParseUnsigned(value, 0, kMaxClients, options.stuck);
    } else if (name == "--probe-ms") {
      ok = ParseUnsigned(value, 0, 60'000, options.probeMs);
    } else if (name == "--rate") {
      ok = ParseDouble(value, 0, 1e9, options.rate);
    } else if (name == "--window") {
      ok = ParseUnsigned(value, 1, 1'000'000, options.window);
    } else if (name == "--bytes") {
      // The whole relayed line includes CR LF, hence the two bytes above the longest line; below
      // kMinBytes the fields alone already exceed the size.
      ok = ParseUnsigned(value, kMinBytes, static_cast<std::uint32_t>(wire::kMaxLine + 2),
                         options.bytes);
    } else if (name == "--seconds") {
      // The measured period is at least 0.1 s, while the warm-up may be zero.
      ok = ParseDouble(value, 0.1, 1e6, options.seconds);
    } else if (name == "--warmup") {
      ok = ParseDouble(value, 0, 1e6, options.warmup);
    } else if (name == "--readers") {
      // At most 64 reader threads, however many clients there are.
      ok = ParseUnsigned(value, 1, 64, options.readers);
    } else if (name == "--coalesce-us") {
      ok = ParseUnsigned(value, 0, 1'000'000, options.coalesceUs);
    } else if (name == "--relay") {
      // An empty path is refused, so an empty relay field always means the default relay program.
      options.relay = value;
      ok = !value.empty();
    } else if (name == "--connect") {
      options.connect = value;
      // Only the colon is checked here; name lookup and the port happen later in Resolve.
      ok = value.find(':') != std::string_view::npos;
    } else {
      error = "unknown option " + std::string(name);
      return ParseResult::Bad;
    }
    if (!ok) {
      error = "bad value for " + std::string(name) + ": " + std::string(value);
      return ParseResult::Bad;
    }
  }
  // The cross-checks run after the loop, so the order in which options appear on the line does not
  // matter.
  if (options.senders > options.clients) {
    error = "--senders must not exceed --clients";
    return ParseResult::Bad;
  }
  // Runs after the senders check, so clients - senders cannot go below zero. Example: 100 clients
  // with 10 senders allow at most 90 stuck clients.
  if (options.stuck > options.clients - options.senders) {
    error = "--senders and --stuck together must not exceed --clients";
    return ParseResult::Bad;
  }
  if (options.web && options.compare) {
    error = "--web and --compare exclude each other: --compare runs both kinds";
    return ParseResult::Bad;
  }
  // The comparison is of the relay's CPU, which only a relay started here
  // can be measured for; and greeting probes speak the line protocol only.
  if (options.compare && !options.connect.empty()) {
    error = "--compare needs a relay started here, not --connect";
    return ParseResult::Bad;
  }
  // Only the pairing of --web with --connect is refused: without --connect the relay is started
  // here and its line port is known.
  if (options.web && !options.connect.empty() && options.probeMs > 0) {
    error = "--probe-ms needs the line port, which --connect with --web does not name";
    return ParseResult::Bad;
  }
  // Checked last, so an explicit --relay with --compare and --connect reports the --compare error
  // first.
  if (!options.relay.empty() && !options.connect.empty()) {
    error = "--relay and --connect exclude each other";
    return ParseResult::Bad;
  }
  return ParseResult::Run;
}

}  // namespace fanout
