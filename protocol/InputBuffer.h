#pragma once
// The bytes received on a connection and not yet taken by a read.
//
// Lines are searched for incrementally: a byte is looked at once, however many
// receives it takes to complete its line, so reading a stream costs time
// linear in its length. Taken lines leave from the front without moving the
// rest; the space is reclaimed when more room is needed.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace nb {

class InputBuffer {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The number of buffered bytes.
  std::size_t Size() const noexcept { return tail_ - head_; }
  // The offset from the front of the first LF, or npos. Bytes searched by an
  // earlier call are not searched again.
  // Inline: a reader of short lines spends most of its time here.
  std::size_t FindLf() noexcept {
    const std::size_t from = searched_ > head_ ? searched_ : head_;
    if (from < tail_) {
      if (const void* hit = std::memchr(data_.get() + from, '\n', tail_ - from)) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - data_.get());
        searched_ = at;
        return at - head_;
      }
    }
    searched_ = tail_;
    return npos;
  }
  // Takes the bytes up to and including the LF at offset lf (from FindLf)
  // into line, without the LF and without one CR before it.
  void TakeLine(std::size_t lf, std::string& line) {
    const char* begin = data_.get() + head_;
    std::size_t length = lf;
    if (length > 0 && begin[length - 1] == '\r') --length;
    line.clear();
    line.append(begin, length);
    head_ += lf + 1;
    searched_ = head_;
    if (head_ == tail_) head_ = tail_ = searched_ = 0;
  }
  // The buffered bytes, for readers that frame the stream otherwise than by
  // lines (an HTTP head, WebSocket frames). Valid until the next Reserve,
  // Drop or Clear.
  std::string_view View() const noexcept { return {data_.get() + head_, tail_ - head_}; }
  // Takes count bytes (at most Size()) from the front.
  void Drop(std::size_t count) noexcept {
    head_ += count;
    if (searched_ < head_) searched_ = head_;
    if (head_ == tail_) head_ = tail_ = searched_ = 0;
  }
  // Room for at least size more bytes at the end; fill it, then Commit.
  char* Reserve(std::size_t size);
  void Commit(std::size_t size) noexcept { tail_ += size; }
  void Clear() noexcept { head_ = tail_ = searched_ = 0; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t head_ = 0;      // first unread byte
  std::size_t tail_ = 0;      // one past the last received byte
  std::size_t searched_ = 0;  // bytes before this index hold no LF
};

}  // namespace nb
