#pragma once
// Gives each server connection a thread of its own.

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace nb {

class TIdThreadMgrDefault {
 public:
  // Small, so that thousands of connections fit: a peer thread only runs its
  // handlers, which keep nothing big on the stack.
  static constexpr std::size_t kStackSize = 256 * 1024;

  // Starts body on a new joinable thread and stores its handle in *handle.
  // The body may start before the store; a body that needs its own handle
  // orders that with a lock of the caller's. Throws ThreadCreationError.
  // Any thread.
  static void Start(pthread_t* handle, std::function<void()> body);
  // Waits for a thread started here to end. Any thread but that one.
  static void Join(pthread_t handle) noexcept;
};

}  // namespace nb
