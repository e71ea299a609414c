#pragma once
// The peers that one batch of relay lines goes to: the writer queues the
// batch for each of them, then flushes them all, alone or shared with its
// helpers.
//
// One session's failure stays that session's. A queue or a flush that
// throws (no memory for the outbox, or to hand the rest to the sender)
// leaves that session's stream broken or its bytes with nobody to send
// them; the session is reset, so that its peer leaves as after any lost
// connection, and the failure is reported. Every other session still gets
// the batch and its flush; were a part to stop at the first failure, the
// rest of its share would keep their bytes unsent, with no stall check to
// drop them.
//
// A template over the session's pointer only so that the tests can give it
// sessions that fail; the relay uses std::shared_ptr<Session>. The writer
// thread only (the flushes also run on the helpers, inside FlushAll).

#include <cstddef>
#include <vector>

#include "protocol/ErrorHook.h"
#include "server/ForkJoin.h"

namespace nb {

template <class SessionPtr>
class BatchTargets {
 public:
  // Below this many targets, handing flushes to the helpers costs more than
  // it saves.
  static constexpr std::size_t kSplitFrom = 16;

  // Room for this many targets, so that Add never allocates.
  void Reserve(std::size_t peers) { targets_.reserve(peers); }

  // Queues lines for session and keeps it for FlushAll if it took them. A
  // queue that throws is reported and resets the session.
  template <class Lines, class TimePoint>
  void Add(SessionPtr session, const Lines& lines, TimePoint now) {
    bool queued = false;
    try {
      queued = session->Queue(lines, now);
    } catch (...) {
      Drop(*session, "writer");
    }
    if (queued) targets_.push_back(std::move(session));
  }

  // Flushes every target once, then forgets them all. From kSplitFrom on,
  // the flushes are shared among parts; a part goes on past a flush that
  // throws, which is reported and resets that session.
  void FlushAll(ForkJoin& parts) {
    if (targets_.size() < kSplitFrom) {
      for (const SessionPtr& session : targets_) Flush(*session, "writer");
    } else {
      parts.Run([this, step = parts.Parts()](unsigned part) {
        const char* where = part == 0 ? "writer" : "send helper";
        for (std::size_t i = part; i < targets_.size(); i += step) Flush(*targets_[i], where);
      });
    }
    targets_.clear();
  }

  // Forgets the targets without flushing them, on a way out that skipped
  // FlushAll: they would keep closed sessions until the next batch.
  void Clear() noexcept { targets_.clear(); }

 private:
  template <class Session>
  static void Flush(Session& session, const char* where) noexcept {
    try {
      session.Flush();
    } catch (...) {
      Drop(session, where);
    }
  }

  // Inside a catch block only.
  template <class Session>
  static void Drop(Session& session, const char* where) noexcept {
    ReportCurrentException(where);
    session.Abort();
  }

  std::vector<SessionPtr> targets_;
};

}  // namespace nb
