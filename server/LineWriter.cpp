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
  std::string batch;
  MutexLock lock(lock_);
  for (;;) {
    while (pending_.empty() && !stopping_) queued_.Wait(lock_);
    if (pending_.empty()) return;  // stopping, and everything is out
    batch.swap(pending_);
    entries.swap(entries_);
    entryBytes_ = 0;
    const std::uint64_t upTo = queuedCount_;
    lock.Unlock();
    room_.NotifyAll();
    // The batch goes into the shared blocks, after the batch before it:
    // every peer's outbox refers to it there until that peer has taken it.
    // Its buffer becomes the queue's next one, unless a flood made it large.
    Lines lines;
    try {
      lines = blocks_.Append(batch);
      writeAll_(entries, lines);
    } catch (...) {
      // A failure belongs to the peer it happened on, and writeAll deals
      // with those; nothing may end the writer and strand the waiters. What
      // still gets here is a fault of writeAll.
      ReportCurrentException("writer");
    }
    entries.clear();
    lines.clear();
    batch.clear();
    if (batch.capacity() > ByteBlocks::kBlockSize) batch = std::string();
    lock.Lock();
    writtenCount_ = upTo;
    written_.NotifyAll();
  }
}

}  // namespace nb
