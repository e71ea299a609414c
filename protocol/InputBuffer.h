#pragma once
// The bytes received on a connection and not yet taken by a read.
//
// Lines are searched for incrementally: a byte is looked at once, however many
// receives it takes to complete its line, so reading a stream costs time
// linear in its length. Taken lines leave from the front without moving the
// rest; the space is reclaimed when more room is needed.

#include <cstddef>
#include <memory>
#include <string>

namespace nb {

class InputBuffer {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The number of buffered bytes.
  std::size_t Size() const noexcept { return tail_ - head_; }
  // The offset from the front of the first LF, or npos. Bytes searched by an
  // earlier call are not searched again.
  std::size_t FindLf() noexcept;
  // Takes the bytes up to and including the LF at offset lf (from FindLf) and
  // returns them without the LF and without one CR before it.
  void TakeLine(std::size_t lf, std::string& line);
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
