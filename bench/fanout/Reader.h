#pragma once
// A reader thread: one epoll set over its share of the clients, one large
// receive buffer, lines (a browser's within the relay's frames) found with
// memchr and checked in place.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fanout/Client.h"
#include "fanout/LatencyHistogram.h"
#include "fanout/Wakeup.h"

namespace fanout {

// What all readers share with the main thread.
struct ReadShared {
  ReadShared(std::uint32_t senderCount, std::uint32_t clientCount, std::uint32_t stuckCount,
             bool probe, std::uint64_t coalesce, Wakeup& wake)
      : senders(senderCount),
        firstStuck(clientCount - stuckCount),
        clients(clientCount),
        probing(probe),
        coalesceNs(coalesce),
        senderWake(wake) {}
  const std::uint32_t senders;
  const std::uint32_t firstStuck;  // clients [firstStuck, clients) are the stuck ones
  const std::uint32_t clients;
  const bool probing;              // greeting probes connect and leave before logging in
  const std::uint64_t coalesceNs;  // shortest time between two epoll rounds
  Wakeup& senderWake;
  // Set by main: messages posted in [measureFromNs, measureToNs) count for
  // latency whenever they arrive, in the run or in the drain after it, so a
  // stall that outlasts the run still shows in the figures.
  std::atomic<std::uint64_t> measureFromNs{UINT64_MAX};
  std::atomic<std::uint64_t> measureToNs{UINT64_MAX};
};

class Reader {
 public:
  explicit Reader(ReadShared& shared);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Main thread, before or while running. The client's socket is
  // non-blocking and stays open until after Stop.
  void Add(Client& client);
  // Main thread.
  void Start();
  void Stop();

  // Any thread: messages of the run received by this reader's clients.
  std::uint64_t Deliveries() const { return deliveries_.load(std::memory_order_relaxed); }

  // After Stop.
  const LatencyHistogram& Latency() const { return latency_; }
  const std::string& Failure() const { return failure_; }

 private:
  void Loop();
  void OnReadable(Client& client);
  // Hands each whole line in [p, end) on; returns where the unfinished rest
  // starts.
  const char* TakeLines(Client& client, const char* p, const char* end);
  // The same for a browser: its response head, then the lines of each whole
  // frame. nullptr once the client is lost to what the relay sent.
  const char* TakeFrames(Client& client, const char* p, const char* end);
  void OnLine(Client& client, std::string_view line);
  void OnSystem(Client& client, std::string_view text);
  void OnMessage(Client& client, const Message& message);
  void OnLeave(Client& client, std::string_view name, std::string_view text);
  // A line that is none of the kinds the relay should send.
  void Foreign(Client& client, std::string_view what, std::string_view line);
  // Keeps the first thing that went wrong for this client, for the report.
  void Note(Client& client, std::string_view what, std::string_view line);
  void Lose(Client& client, std::string_view why);

  ReadShared& shared_;
  int epoll_ = -1;
  int stopFd_ = -1;  // eventfd: wakes the loop for Stop
  std::thread thread_;
  std::atomic<bool> stop_{false};

  // Reader thread only.
  std::vector<char> buffer_;
  LatencyHistogram latency_;
  std::uint64_t nowNs_ = 0;        // taken once per receive, for every line in it
  std::uint64_t measureFrom_ = 0;  // the shared window as of the current round
  std::uint64_t measureTo_ = 0;
  std::uint64_t deliveriesLocal_ = 0;
  std::string failure_;

  std::atomic<std::uint64_t> deliveries_{0};  // published once per epoll round
};

}  // namespace fanout
