#pragma once
// Avahi's event loop on a thread of its own (its threaded poll), with the
// one timer that connects to the daemon and connects again after a failure.
// The announcer and the browser each run one, and keep their Avahi client
// on it.
//
// Threads: Start and Stop are called by the thread that owns the loop;
// connect and RetryIn run on the loop's thread.

#include <functional>
#include <string_view>

struct AvahiPoll;
struct AvahiThreadedPoll;
struct AvahiTimeout;

namespace nb::discovery {

class AvahiLoop {
 public:
  // How often a client that Avahi could not even make (no system bus) is
  // tried again (text::AvahiUnreachable says it): cheap, and short enough
  // that a bus started after the relay is used soon.
  static constexpr unsigned kRetryMs = 5000;

  // connect runs on the loop's thread, first right after Start (so that
  // even the callbacks avahi_client_new makes before it returns run there),
  // then whenever a time set by RetryIn comes. A failure that reaches its
  // top is reported as where's (protocol/ErrorHook.h).
  AvahiLoop(std::function<void()> connect, std::string_view where);
  ~AvahiLoop();
  AvahiLoop(const AvahiLoop&) = delete;
  AvahiLoop& operator=(const AvahiLoop&) = delete;

  // Starts the thread; false, with nothing running, when it cannot. Owning
  // thread; only while not running.
  bool Start();
  // Ends the thread, then runs freeClient, which frees what was made on the
  // loop (the client), before the loop itself goes. Owning thread; does
  // nothing when not running.
  void Stop(const std::function<void()>& freeClient);
  // Owning thread.
  bool Running() const { return poll_ != nullptr; }

  // What avahi_client_new takes. The loop's thread, or the owning thread
  // while running.
  const AvahiPoll* Api() const;
  // Runs connect again after milliseconds. The loop's thread.
  void RetryIn(unsigned milliseconds);

 private:
  static void Fire(AvahiTimeout* timeout, void* loop);

  const std::function<void()> connect_;
  const std::string_view where_;
  AvahiThreadedPoll* poll_ = nullptr;  // owning thread
  AvahiTimeout* retry_ = nullptr;      // made and freed by the owning thread, set on the loop's
};

}  // namespace nb::discovery
