#pragma once
// Options every connection socket gets, on both ends.

namespace nb {

// A line is sent at once and on its own, so Nagle's delay would only hold it
// back. Set-up time, before the socket is shared.
void PrepareConnectionSocket(int fd) noexcept;

}  // namespace nb
