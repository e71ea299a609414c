#include "server/LineWriter.h"

namespace nb {

LineWriter::LineWriter(std::function<void(std::string_view)> writeAll)
    : writeAll_(std::move(writeAll)), thread_([this] { Run(); }) {}

LineWriter::~LineWriter() {
  {
    std::scoped_lock lock(lock_);
    stopping_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

void LineWriter::Send(std::string_view line, bool waitWritten) {
  std::unique_lock lock(lock_);
  room_.wait(lock, [&] { return pending_.size() < kMaxQueued; });
  const bool wasEmpty = pending_.empty();
  pending_.append(line).append("\r\n");
  const std::uint64_t mine = ++queuedCount_;
  if (wasEmpty) queued_.notify_one();
  if (waitWritten) written_.wait(lock, [&] { return writtenCount_ >= mine; });
}

void LineWriter::Run() {
  std::string batch;
  std::unique_lock lock(lock_);
  for (;;) {
    queued_.wait(lock, [&] { return !pending_.empty() || stopping_; });
    if (pending_.empty()) return;  // stopping, and everything is out
    batch.swap(pending_);
    const std::uint64_t upTo = queuedCount_;
    lock.unlock();
    room_.notify_all();
    try {
      writeAll_(batch);
    } catch (...) {
      // A failure belongs to the peer it happened on, and writeAll deals
      // with those; nothing may end the writer and strand the waiters.
    }
    batch.clear();  // keeps its storage for the next swap
    lock.lock();
    writtenCount_ = upTo;
    written_.notify_all();
  }
}

}  // namespace nb
