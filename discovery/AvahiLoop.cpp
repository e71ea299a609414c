/*
 * Runs Avahi's threaded poll with one timeout that calls connect. Start makes a timeout due at
 * once, so connect runs first on the poll's thread, and RetryIn moves that same timeout later.
 * Stop joins the thread, runs freeClient, then frees the timeout and the poll, in that order.
 */
#include "discovery/AvahiLoop.h"

#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <utility>

#include "protocol/ErrorHook.h"

namespace nb::discovery {

AvahiLoop::AvahiLoop(std::function<void()> connect, std::string_view where)
    : connect_(std::move(connect)), where_(where) {}

AvahiLoop::~AvahiLoop() {
  Stop([] {});
}

bool AvahiLoop::Start() {
  poll_ = avahi_threaded_poll_new();
  if (!poll_) return false;
  timeval now{};
  avahi_elapse_time(&now, 0, 0);
  retry_ = Api()->timeout_new(Api(), &now, &AvahiLoop::Fire, this);
  // Any failure after the poll exists goes through Stop, which frees whatever was made, so a false
  // return leaves nothing behind.
  if (!retry_ || avahi_threaded_poll_start(poll_) < 0) {
    Stop([] {});
    return false;
  }
  return true;
}

void AvahiLoop::Stop(const std::function<void()>& freeClient) {
  if (!poll_) return;
  avahi_threaded_poll_stop(poll_);  // joins the thread
  freeClient();
  if (retry_) Api()->timeout_free(retry_);
  retry_ = nullptr;
  avahi_threaded_poll_free(poll_);
  poll_ = nullptr;
}

const AvahiPoll* AvahiLoop::Api() const { return avahi_threaded_poll_get(poll_); }

void AvahiLoop::RetryIn(unsigned milliseconds) {
  timeval when{};
  avahi_elapse_time(&when, milliseconds, 0);
  Api()->timeout_update(retry_, &when);
}

// No exception may cross Avahi's C frames.
void AvahiLoop::Fire(AvahiTimeout*, void* loop) {
  auto* self = static_cast<AvahiLoop*>(loop);
  try {
    self->connect_();
  } catch (...) {
    ReportCurrentException(self->where_);
  }
}

}  // namespace nb::discovery
