#pragma once
// Failures of the TCP component layer, and the post that is too long to send.
// Each carries the exact text the user sees; callers tell the kinds apart by
// type, never by parsing the text.

#include <cstddef>
#include <stdexcept>
#include <string>

namespace nb {

// Base of every failure the network layer raises.
class NetError : public std::runtime_error {
 public:
  explicit NetError(const std::string& message) : std::runtime_error(message) {}
};

// A read found no complete line and the connection is closed, a write met a
// closed connection, or a wait met a socket closed locally.
class ConnectionClosedError : public NetError {
 public:
  ConnectionClosedError();
};

// A read or write on a connection that has no socket.
class NotConnectedError : public NetError {
 public:
  NotConnectedError();
};

// A read with the connection's default timeout ended with nothing to read.
class ReadTimeoutError : public NetError {
 public:
  ReadTimeoutError();
};

// More bytes than the maximum line length stand before the line end.
class LineTooLongError : public NetError {
 public:
  LineTooLongError();
};

// A receive or send on a socket that another thread has just closed.
class ClosedSocketError : public NetError {
 public:
  ClosedSocketError();
};

// An error reported by the socket, with its code in the numbering users know
// (10054 for a reset, 11001 for an unknown host, ...).
class SocketError : public NetError {
 public:
  explicit SocketError(int code);
  int Code() const noexcept { return code_; }

 private:
  int code_;
};

// The port of a binding is taken.
class BindError : public NetError {
 public:
  BindError();
};

// Connect on a client that is still connected.
class AlreadyConnectedError : public NetError {
 public:
  AlreadyConnectedError();
};

// The server's peers did not end within the stop's wait.
class TerminateThreadTimeoutError : public NetError {
 public:
  TerminateThreadTimeoutError();
};

// The system refused a new thread; the message carries its reason.
class ThreadCreationError : public NetError {
 public:
  explicit ThreadCreationError(int errnum);
};

// A post that would not get through the relay: a line on its way is longer
// than a reader takes. Not a NetError, as the connection is fine and nothing
// was sent.
class MessageTooLongError : public std::runtime_error {
 public:
  explicit MessageTooLongError(std::size_t excess);
  // How many bytes the post is over.
  std::size_t Excess() const noexcept { return excess_; }

 private:
  std::size_t excess_;
};

}  // namespace nb
