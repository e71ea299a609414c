#include "protocol/InputBuffer.h"

#include <algorithm>
#include <cstring>

namespace nb {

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
