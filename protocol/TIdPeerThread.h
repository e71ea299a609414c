#pragma once
// One accepted connection served by a thread of its own.

#include <pthread.h>

#include <atomic>
#include <memory>

#include "protocol/TIdTCPConnection.h"
#include "protocol/TObject.h"

namespace nb {

class TIdPeerThread {
 public:
  // Takes ownership of the accepted descriptor.
  explicit TIdPeerThread(int fd);
  ~TIdPeerThread();
  TIdPeerThread(const TIdPeerThread&) = delete;
  TIdPeerThread& operator=(const TIdPeerThread&) = delete;

  // The peer's connection. Lines are read from it by the peer's own thread
  // only; any thread that holds the server's Threads lock, and the peer's own
  // thread, may reach it to write or close.
  // Valid for as long as the peer is in the server's Threads.
  TIdTCPConnection& Connection() noexcept { return *connection_; }

  // An object that the handlers attach to the connection; freed when the
  // peer ends if it is still here. The peer's own thread only.
  std::unique_ptr<TObject> Data;

  // Marks the peer: a read in progress goes on, and the peer ends after the
  // handler call it is in. Any thread.
  void Stop() noexcept { stopped_ = true; }
  bool Stopped() const noexcept { return stopped_; }

 private:
  friend class TIdTCPServer;
  friend class TIdThreadList;

  // Taken out by TIdThreadList::Remove as the peer leaves Threads, then freed
  // by the peer's own thread.
  std::unique_ptr<TIdTCPConnection> connection_;
  std::atomic<bool> stopped_{false};
  // Written as the thread starts, under the Threads lock; read by the
  // listening thread that joins the peer once it has left Threads.
  pthread_t handle_{};
};

}  // namespace nb
