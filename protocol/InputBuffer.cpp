#include "protocol/InputBuffer.h"

#include <algorithm>
#include <cstring>

namespace nb {

std::size_t InputBuffer::FindLf() noexcept {
  std::size_t from = std::max(searched_, head_);
  if (from < tail_) {
    const void* hit = std::memchr(data_.get() + from, '\n', tail_ - from);
    if (hit != nullptr) {
      std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - data_.get());
      searched_ = at;
      return at - head_;
    }
  }
  searched_ = tail_;
  return npos;
}

void InputBuffer::TakeLine(std::size_t lf, std::string& line) {
  const char* begin = data_.get() + head_;
  std::size_t length = lf;
  if (length > 0 && begin[length - 1] == '\r') --length;
  line.assign(begin, length);
  head_ += lf + 1;
  searched_ = head_;
  if (head_ == tail_) head_ = tail_ = searched_ = 0;
}

char* InputBuffer::Reserve(std::size_t size) {
  if (capacity_ - tail_ >= size) return data_.get() + tail_;
  const std::size_t used = tail_ - head_;
  if (capacity_ - used >= size && head_ >= used) {
    // Enough room once the taken bytes are dropped, and the move is cheap
    // compared with what was read since the last one.
    std::memmove(data_.get(), data_.get() + head_, used);
  } else {
    std::size_t capacity = std::max(capacity_ * 2, used + size);
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (used > 0) std::memcpy(data.get(), data_.get() + head_, used);
    data_ = std::move(data);
    capacity_ = capacity;
  }
  searched_ -= std::min(searched_, head_);
  tail_ = used;
  head_ = 0;
  return data_.get() + tail_;
}

}  // namespace nb
