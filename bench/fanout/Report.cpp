#include "fanout/Report.h"

#include <cstdio>

namespace fanout {

namespace {

double Micros(std::uint64_t ns) { return static_cast<double>(ns) / 1000.0; }
double Millis(std::uint64_t ns) { return static_cast<double>(ns) / 1e6; }

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

void PrintJson(const Options& o, const Result& r) {
  const double perSecond =
      r.measuredSeconds > 0 ? static_cast<double>(r.deliveries) / r.measuredSeconds : 0;
  std::printf(
      "{\"bench\":\"fanout\",\"clients\":%u,\"senders\":%u,\"rate\":%g,\"window\":%u,"
      "\"bytes\":%u,\"seconds\":%g,\"coalesce_us\":%u,\"messages\":%llu,\"deliveries\":%llu,"
      "\"deliveries_per_s\":%.0f,\"latency_us\":{\"p50\":%.1f,\"p99\":%.1f,\"max\":%.1f},",
      o.clients, o.senders, o.rate, o.window, o.bytes, o.seconds, o.coalesceUs,
      static_cast<unsigned long long>(r.messages), static_cast<unsigned long long>(r.deliveries),
      perSecond, Micros(r.latency.Quantile(0.50)), Micros(r.latency.Quantile(0.99)),
      Micros(r.latency.Max()));
  // How many deliveries the latency figures rest on: none when the relay
  // passed nothing posted in the measured period on in time.
  std::printf("\"latency_samples\":%llu,", static_cast<unsigned long long>(r.latency.Count()));
  if (r.relayCores >= 0) {
    std::printf("\"cpu_cores\":{\"bench\":%.2f,\"relay\":%.2f},", r.benchCores, r.relayCores);
  } else {
    std::printf("\"cpu_cores\":{\"bench\":%.2f},", r.benchCores);
  }
  std::printf("\"stuck\":%u,\"stuck_dropped\":%u,", o.stuck, r.stuckDropped);
  if (o.probeMs > 0) {
    std::printf(
        "\"greet_ms\":{\"p50\":%.2f,\"max\":%.2f,\"probes\":%u,\"missed\":%u,\"not_first\":%u},",
        Millis(r.greet.Quantile(0.50)), Millis(r.greet.Max()), r.greetProbes, r.greetMissed,
        r.greetNotFirst);
  }
  if (r.stopSeconds >= 0) {
    std::printf("\"stop_ms\":%.1f,\"relay_exit\":%d,", r.stopSeconds * 1000, r.relayExit);
  }
  std::printf("\"undelivered\":%llu,", static_cast<unsigned long long>(r.undelivered));
  std::printf("\"order_ok\":%s,\"complete\":%s}\n", r.orderOk ? "true" : "false",
              r.complete ? "true" : "false");
  std::fflush(stdout);
}

void PrintFailureJson(const std::string& error) {
  std::printf("{\"bench\":\"fanout\",\"error\":%s,\"order_ok\":false,\"complete\":false}\n",
              JsonString(error).c_str());
  std::fflush(stdout);
}

}  // namespace fanout
