#include "server/LineWriter.h"

#include "protocol/ErrorHook.h"

namespace nb {

LineWriter::LineWriter(WriteAll writeAll)
    : writeAll_(std::move(writeAll)), thread_([this] { Run(); }) {}

LineWriter::~LineWriter() {
  {
    MutexLock lock(lock_);
    stopping_ = true;
  }
  queued_.NotifyOne();
  thread_.join();
}

void LineWriter::Send(std::string entry, std::string_view line, bool waitWritten) {
  MutexLock lock(lock_);
  while (pending_.size() + entryBytes_ >= kMaxQueued) room_.Wait(lock_);
  const bool wasEmpty = pending_.empty();
  pending_.append(line).append("\r\n");
  entryBytes_ += entry.size();
  entries_.push_back(std::move(entry));
  const std::uint64_t mine = ++queuedCount_;
  if (wasEmpty) queued_.NotifyOne();
  if (!waitWritten) return;
  while (writtenCount_ < mine) written_.Wait(lock_);
}

void LineWriter::Run() {
  std::vector<std::string> entries;
  MutexLock lock(lock_);
  for (;;) {
    while (pending_.empty() && !stopping_) queued_.Wait(lock_);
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
    lock.Unlock();
    room_.NotifyAll();
    try {
      writeAll_(entries, lines);
    } catch (...) {
      // A failure belongs to the peer it happened on, and writeAll deals
      // with those; nothing may end the writer and strand the waiters. What
      // still gets here is a fault of writeAll.
      ReportCurrentException("writer");
    }
    entries.clear();
    lines.reset();
    lock.Lock();
    writtenCount_ = upTo;
    written_.NotifyAll();
  }
}

}  // namespace nb
