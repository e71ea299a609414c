/*
 * Implements the outbox's queueing and sending. Append and AppendOwn both go through Queue, which
 * merges a run into the previous entry when it continues it in the same block. Release moves held
 * entries to the ready queue through TakeHeld. Flush repeats three steps: Plan lays out iovecs and
 * WebSocket frame headers without changing anything, the socket sends, and Consume advances
 * through the same entries and frames by the count actually sent. Plan and Consume must walk the
 * queue in the same order, because Consume reads frame sizes from the plan by position.
 */
#include "protocol/Outbox.h"

#include <sys/uio.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace nb {

// The frame headers live in the plan because its iovecs point into them, so a plan must outlive
// the send that uses it.
struct Outbox::SendPlan {
  iovec buffers[kMaxBuffersPerSend];
  int count = 0;
  std::size_t asked = 0;
  WebSocketFrameHeader headers[kMaxFramesPerSend];
  std::size_t sizes[kMaxFramesPerSend];
  int frames = 0;

  // Add does not check count itself; Plan's loop checks count below kMaxBuffersPerSend before each
  // call.
  void Add(const char* data, std::size_t size) {
    buffers[count].iov_base = const_cast<char*>(data);
    buffers[count].iov_len = size;
    asked += size;
    ++count;
  }
};

void Outbox::Queue(EntryQueue& queue, std::size_t& bytes, Entry entry, Clock::time_point now) {
  // Empty runs and anything queued after Seal are dropped, so no zero-size entry ever reaches Plan
  // or Consume.
  if (entry.run.size == 0 || sealed_) return;
  // Bytes that begin to wait start the no-progress clock; bytes queued
  // behind others do not reset it.
  if (&queue == &chunks_ && bytes_ == 0) progress_ = now;
  bytes += entry.run.size;
  // For example, a run over bytes 0 to 99 of a block, followed by a run from byte 100 of the same
  // block, becomes one entry. Runs merge only when raw matches, so framing stays the same.
  if (!queue.empty() && queue.back().raw == entry.raw && queue.back().run.IsFollowedBy(entry.run)) {
    queue.back().run.size += entry.run.size;
    return;
  }
  queue.push_back(std::move(entry));
}

void Outbox::Append(Chunk chunk, Clock::time_point now) {
  if (held_) {
    Queue(heldChunks_, heldBytes_, {std::move(chunk)}, now);
  } else {
    Queue(chunks_, bytes_, {std::move(chunk)}, now);
  }
}

void Outbox::AppendOwn(Chunk chunk, Clock::time_point now, Kind kind) {
  Queue(chunks_, bytes_, {std::move(chunk), kind == Kind::Raw}, now);
}

void Outbox::Release(Clock::time_point now) {
  if (!held_) return;
  held_ = false;
  // The no-progress clock starts here only if the ready queue was empty, as in Queue.
  if (heldBytes_ == 0) return;
  if (bytes_ == 0) progress_ = now;
  TakeHeld();
}

void Outbox::Seal() noexcept {
  sealed_ = true;
  heldChunks_.clear();
  heldBytes_ = 0;
}

void Outbox::TakeHeld() {
  bytes_ += heldBytes_;
  heldBytes_ = 0;
  auto first = heldChunks_.begin();
  if (first != heldChunks_.end() && !chunks_.empty() && chunks_.back().raw == first->raw &&
      chunks_.back().run.IsFollowedBy(first->run)) {
    chunks_.back().run.size += first->run.size;
    ++first;
  }
  std::move(first, heldChunks_.end(), std::back_inserter(chunks_));
  heldChunks_.clear();
}

// Worked example: a 40 KiB line followed by a 30 KiB line. Scanning stops at 64 KiB, the last LF
// found is at 40 KiB, and the frame carries just the first line.
std::size_t Outbox::NextFrameSize(EntryQueue::const_iterator it, std::size_t skip) const noexcept {
  std::size_t seen = 0;
  std::size_t lastLineEnd = 0;
  for (; it != chunks_.end() && Framed(*it) && seen < kMaxFrame; ++it) {
    const std::size_t size = std::min(it->run.size - skip, kMaxFrame - seen);
    const char* begin = it->run.data + skip;
    if (const void* lf = ::memrchr(begin, '\n', size)) {
      lastLineEnd = seen + static_cast<std::size_t>(static_cast<const char*>(lf) - begin) + 1;
    }
    seen += size;
    skip = 0;
  }
  // Lines are far shorter than a frame, so there is always a line end;
  // bytes without one still go out rather than wait for ever.
  return lastLineEnd > 0 ? lastLineEnd : seen;
}

// headerLeft and payloadLeft start from frame_, so a frame left half sent by the previous send is
// finished before a new one begins.
void Outbox::Plan(SendPlan& plan) const {
  std::string_view headerLeft = frame_.HeaderLeft();
  std::size_t payloadLeft = frame_.PayloadLeft();
  std::size_t skip = offset_;
  for (auto it = chunks_.begin(); it != chunks_.end() && plan.count < kMaxBuffersPerSend;) {
    if (!headerLeft.empty()) {
      plan.Add(headerLeft.data(), headerLeft.size());
      headerLeft = {};
      continue;
    }
    const bool framed = Framed(*it);
    if (framed && payloadLeft == 0) {
      if (plan.frames == kMaxFramesPerSend) break;
      payloadLeft = NextFrameSize(it, skip);
      plan.sizes[plan.frames] = payloadLeft;
      plan.headers[plan.frames] = WebSocketBinaryHeader(payloadLeft);
      headerLeft = plan.headers[plan.frames++].View();
      continue;
    }
    std::size_t take = it->run.size - skip;
    if (framed) {
      take = std::min(take, payloadLeft);
      payloadLeft -= take;
    }
    plan.Add(it->run.data + skip, take);
    skip += take;
    if (skip == it->run.size) {
      ++it;
      skip = 0;
    }
  }
}

// The frames counter indexes plan.sizes in the order Plan began frames. Sent never exceeds
// plan.asked, so it never runs past them.
void Outbox::Consume(std::size_t sent, const SendPlan& plan) {
  int frames = 0;
  while (sent > 0) {
    const std::string_view headerLeft = frame_.HeaderLeft();
    if (!headerLeft.empty()) {
      const std::size_t count = std::min(sent, headerLeft.size());
      frame_.HeaderSent(count);
      sent -= count;
      continue;
    }
    const Entry& front = chunks_.front();
    const bool framed = Framed(front);
    if (framed && frame_.PayloadLeft() == 0) {
      frame_.Begin(plan.sizes[frames++]);
      continue;
    }
    std::size_t count = std::min(sent, front.run.size - offset_);
    if (framed) {
      count = std::min(count, frame_.PayloadLeft());
      frame_.PayloadSent(count);
    }
    sent -= count;
    bytes_ -= count;
    offset_ += count;
    if (offset_ == front.run.size) {
      chunks_.pop_front();
      offset_ = 0;
    }
  }
}

Socket::Result Outbox::Flush(Socket& socket) {
  std::size_t total = 0;
  while (bytes_ > 0) {
    SendPlan plan;
    Plan(plan);
    Socket::Result sent = socket.SendNow(plan.buffers, plan.count);
    if (sent.status != Socket::Status::Ok) {
      sent.bytes = total;
      return sent;
    }
    // When the socket takes nothing, the loop stops instead of spinning.
    if (sent.bytes == 0) break;
    total += sent.bytes;
    Consume(sent.bytes, plan);
    // A short send means the socket is full: asking again would only fail.
    if (sent.bytes < plan.asked) break;
  }
  // The clock restarts only if bytes remain; once all are sent, bytes_ is 0 and StalledFor ignores
  // the clock.
  if (total > 0 && bytes_ > 0) progress_ = Clock::now();
  return {Socket::Status::Ok, total, 0};
}

// held_, sealed_ and webSocket_ keep their values.
void Outbox::Clear() noexcept {
  chunks_.clear();
  heldChunks_.clear();
  offset_ = bytes_ = heldBytes_ = 0;
  frame_.Reset();
}

}  // namespace nb
