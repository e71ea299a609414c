/*
 * Turns a run's Result into the single JSON line the benchmark prints on standard output.
 * Conversions from nanoseconds and the relay's CPU cost per delivery are shared by the normal
 * report and the line-versus-browser comparison. Every printer flushes stdout, so the line is out
 * even if the process ends abruptly afterwards.
 */
#include "fanout/Report.h"

#include <cstdio>

namespace fanout {

namespace {

double Micros(std::uint64_t ns) { return static_cast<double>(ns) / 1000.0; }
double Millis(std::uint64_t ns) { return static_cast<double>(ns) / 1e6; }

// Negative when the relay's CPU is not known or nothing was delivered.
double RelayMicrosPerDelivery(const Result& r) {
  // Example: 1.5 CPU seconds over 3,000,000 deliveries gives 0.5 microseconds per delivery.
  if (r.relayCpuSeconds < 0 || r.deliveries == 0) return -1;
  return r.relayCpuSeconds * 1e6 / static_cast<double>(r.deliveries);
}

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
  // Zero when no measured time is known, so that no division by zero happens. Example: 1,200,000
  // deliveries in 2 s gives 600000.
  const double perSecond =
      r.measuredSeconds > 0 ? static_cast<double>(r.deliveries) / r.measuredSeconds : 0;
  std::printf(
      "{\"bench\":\"fanout\",\"peers\":\"%s\",\"clients\":%u,\"senders\":%u,\"rate\":%g,\"window\":"
      "%u,"
      "\"bytes\":%u,\"seconds\":%g,\"coalesce_us\":%u,\"messages\":%llu,\"deliveries\":%llu,"
      "\"deliveries_per_s\":%.0f,\"latency_us\":{\"p50\":%.1f,\"p99\":%.1f,\"max\":%.1f},",
      o.web ? "websocket" : "tcp", o.clients, o.senders, o.rate, o.window, o.bytes, o.seconds,
      o.coalesceUs, static_cast<unsigned long long>(r.messages),
      static_cast<unsigned long long>(r.deliveries), perSecond, Micros(r.latency.Quantile(0.50)),
      Micros(r.latency.Quantile(0.99)), Micros(r.latency.Max()));
  // How many deliveries the latency figures rest on: none when the relay
  // passed nothing posted in the measured period on in time.
  std::printf("\"latency_samples\":%llu,", static_cast<unsigned long long>(r.latency.Count()));
  // The relay's CPU fields appear only when the relay is this process's child; relayCores is
  // negative otherwise.
  if (r.relayCores >= 0) {
    std::printf("\"cpu_cores\":{\"bench\":%.2f,\"relay\":%.2f},", r.benchCores, r.relayCores);
    std::printf("\"relay_cpu_us_per_delivery\":%.3f,", RelayMicrosPerDelivery(r));
  } else {
    std::printf("\"cpu_cores\":{\"bench\":%.2f},", r.benchCores);
  }
  std::printf("\"stuck\":%u,\"stuck_dropped\":%u,", o.stuck, r.stuckDropped);
  // Greeting figures appear only when probing was enabled.
  if (o.probeMs > 0) {
    std::printf(
        "\"greet_ms\":{\"p50\":%.2f,\"max\":%.2f,\"probes\":%u,\"missed\":%u,\"not_first\":%u},",
        Millis(r.greet.Quantile(0.50)), Millis(r.greet.Max()), r.greetProbes, r.greetMissed,
        r.greetNotFirst);
  }
  // stop_ms and relay_exit appear only when this run stopped the relay itself.
  if (r.stopSeconds >= 0) {
    std::printf("\"stop_ms\":%.1f,\"relay_exit\":%d,", r.stopSeconds * 1000, r.relayExit);
  }
  std::printf("\"undelivered\":%llu,", static_cast<unsigned long long>(r.undelivered));
  std::printf("\"order_ok\":%s,\"complete\":%s}\n", r.orderOk ? "true" : "false",
              r.complete ? "true" : "false");
  std::fflush(stdout);
}

void PrintComparisonJson(const Result& lines, const Result& browsers) {
  const double tcp = RelayMicrosPerDelivery(lines);
  const double ws = RelayMicrosPerDelivery(browsers);
  auto perSecond = [](const Result& r) {
    return r.measuredSeconds > 0 ? static_cast<double>(r.deliveries) / r.measuredSeconds : 0;
  };
  std::printf(
      "{\"bench\":\"fanout\",\"compare\":\"relay_cpu_us_per_delivery\","
      "\"tcp\":{\"deliveries_per_s\":%.0f,\"relay_cores\":%.2f,\"relay_cpu_us_per_delivery\":%.3f},"
      "\"websocket\":{\"deliveries_per_s\":%.0f,\"relay_cores\":%.2f,"
      "\"relay_cpu_us_per_delivery\":%.3f},\"ratio\":%.2f}\n",
      perSecond(lines), lines.relayCores, tcp, perSecond(browsers), browsers.relayCores, ws,
      tcp > 0 && ws >= 0 ? ws / tcp : -1.0);
  std::fflush(stdout);
}

void PrintFailureJson(const std::string& error) {
  std::printf("{\"bench\":\"fanout\",\"error\":%s,\"order_ok\":false,\"complete\":false}\n",
              JsonString(error).c_str());
  std::fflush(stdout);
}

}  // namespace fanout
