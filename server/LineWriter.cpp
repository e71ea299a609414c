#include "server/LineWriter.h"

namespace nb {

LineWriter::LineWriter(WriteAll writeAll)
    : writeAll_(std::move(writeAll)), thread_([this] { Run(); }) {}

LineWriter::~LineWriter() {
  {
    std::scoped_lock lock(lock_);
    stopping_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

void LineWriter::Send(std::string entry, std::string_view line, bool waitWritten) {
  std::unique_lock lock(lock_);
  room_.wait(lock, [&] { return pending_.size() + entryBytes_ < kMaxQueued; });
  const bool wasEmpty = pending_.empty();
  pending_.append(line).append("\r\n");
  entryBytes_ += entry.size();
  entries_.push_back(std::move(entry));
  const std::uint64_t mine = ++queuedCount_;
  if (wasEmpty) queued_.notify_one();
  if (waitWritten) written_.wait(lock, [&] { return writtenCount_ >= mine; });
}

void LineWriter::Run() {
  std::vector<std::string> entries;
  std::unique_lock lock(lock_);
  for (;;) {
    queued_.wait(lock, [&] { return !pending_.empty() || stopping_; });
    if (pending_.empty()) return;  // stopping, and everything is out
    // The batch becomes one shared buffer: every peer's outbox refers to it
    // until that peer has taken it.
    // (A buffer is never used again: telling that no other thread still
    // reads it would take more than the reference count offers.)
    auto lines = std::make_shared<const std::string>(std::move(pending_));
    pending_ = std::string();
    entries.swap(entries_);
    entryBytes_ = 0;
    const std::uint64_t upTo = queuedCount_;
    lock.unlock();
    room_.notify_all();
    try {
      writeAll_(entries, lines);
    } catch (...) {
      // A failure belongs to the peer it happened on, and writeAll deals
      // with those; nothing may end the writer and strand the waiters.
    }
    entries.clear();
    lines.reset();
    lock.lock();
    writtenCount_ = upTo;
    written_.notify_all();
  }
}

}  // namespace nb
