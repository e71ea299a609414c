#pragma once
// The far end of a connection under test: a plain socket that sends and reads
// exact bytes, so a test sees what really crosses the wire.

#include <chrono>
#include <string>
#include <string_view>

namespace nb::test {

class RawPeer {
 public:
  explicit RawPeer(int fd = -1) noexcept : fd_(fd) {}
  RawPeer(RawPeer&& other) noexcept;
  RawPeer& operator=(RawPeer&& other) noexcept;
  ~RawPeer();

  // Connects to 127.0.0.1:port; throws std::runtime_error on failure. A
  // receiveBuffer above 0 shrinks the socket's receive buffer first.
  static RawPeer Connect(int port, int receiveBuffer = 0);

  bool Valid() const noexcept { return fd_ >= 0; }
  int Fd() const noexcept { return fd_; }
  void Send(std::string_view bytes);
  // Up to the next LF (included); empty on timeout or close.
  std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Exactly count bytes, or fewer on timeout or close.
  std::string ReadBytes(std::size_t count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // At most max bytes: those already read if there are any, else what one
  // receive of at most max bytes brings (empty on timeout or close). Lets a
  // test read as slowly as it likes.
  std::string ReadUpTo(std::size_t max, std::chrono::milliseconds timeout);
  // True once the other side has closed (read returns 0 or fails).
  bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // True if the close that ended reading was a reset, not an orderly FIN.
  bool WasReset() const noexcept { return reset_; }
  // Nothing arrives within the time (a short, bounded check for silence).
  bool Quiet(std::chrono::milliseconds span);
  void Close() noexcept;
  // Sends a FIN and keeps reading, as `nc -N` does once its input ends.
  void ShutdownWrite() noexcept;
  // Closes with an RST instead of a FIN.
  void Reset() noexcept;

 private:
  // One receive of at most max bytes into pending_; false on timeout or close.
  bool Fill(std::chrono::steady_clock::time_point deadline, std::size_t max = 65536);
  int fd_;
  std::string pending_;  // bytes read from the socket, not yet handed out
  bool closed_ = false;
  bool reset_ = false;
};

}  // namespace nb::test
