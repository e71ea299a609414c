#include "protocol/Outbox.h"

#include <sys/uio.h>

#include <iterator>

namespace nb {

void Outbox::Queue(std::deque<Chunk>& queue, std::size_t& bytes, Chunk chunk,
                   Clock::time_point now) {
  if (chunk.size == 0) return;
  // Bytes that begin to wait start the no-progress clock; bytes queued
  // behind others do not reset it.
  if (&queue == &chunks_ && bytes_ == 0) progress_ = now;
  bytes += chunk.size;
  if (!queue.empty() && queue.back().IsFollowedBy(chunk)) {
    queue.back().size += chunk.size;
    return;
  }
  queue.push_back(std::move(chunk));
}

void Outbox::Append(Chunk chunk, Clock::time_point now) {
  if (held_) {
    Queue(heldChunks_, heldBytes_, std::move(chunk), now);
  } else {
    Queue(chunks_, bytes_, std::move(chunk), now);
  }
}

void Outbox::AppendOwn(Chunk chunk, Clock::time_point now) {
  Queue(chunks_, bytes_, std::move(chunk), now);
}

void Outbox::Release(Clock::time_point now) {
  if (!held_) return;
  held_ = false;
  if (heldBytes_ == 0) return;
  if (bytes_ == 0) progress_ = now;
  TakeHeld();
}

void Outbox::TakeHeld() {
  bytes_ += heldBytes_;
  heldBytes_ = 0;
  auto first = heldChunks_.begin();
  if (first != heldChunks_.end() && !chunks_.empty() && chunks_.back().IsFollowedBy(*first)) {
    chunks_.back().size += first->size;
    ++first;
  }
  std::move(first, heldChunks_.end(), std::back_inserter(chunks_));
  heldChunks_.clear();
}

Socket::Result Outbox::Flush(Socket& socket) {
  std::size_t total = 0;
  while (bytes_ > 0) {
    iovec buffers[kMaxBuffersPerSend];
    int count = 0;
    std::size_t asked = 0;
    std::size_t skip = offset_;
    for (auto it = chunks_.begin(); it != chunks_.end() && count < kMaxBuffersPerSend; ++it) {
      buffers[count].iov_base = const_cast<char*>(it->data + skip);
      buffers[count].iov_len = it->size - skip;
      asked += buffers[count].iov_len;
      ++count;
      skip = 0;
    }
    Socket::Result sent = socket.SendNow(buffers, count);
    if (sent.status != Socket::Status::Ok) {
      sent.bytes = total;
      return sent;
    }
    if (sent.bytes == 0) break;
    total += sent.bytes;
    bytes_ -= sent.bytes;
    // Drop the chunks that went out whole; the rest of a part-sent one stays.
    for (std::size_t left = sent.bytes; left > 0;) {
      const std::size_t rest = chunks_.front().size - offset_;
      if (left < rest) {
        offset_ += left;
        break;
      }
      left -= rest;
      chunks_.pop_front();
      offset_ = 0;
    }
    // A short send means the socket is full: asking again would only fail.
    if (sent.bytes < asked) break;
  }
  if (total > 0 && bytes_ > 0) progress_ = Clock::now();
  return {Socket::Status::Ok, total, 0};
}

void Outbox::Clear() noexcept {
  chunks_.clear();
  heldChunks_.clear();
  offset_ = bytes_ = heldBytes_ = 0;
}

}  // namespace nb
