#pragma once
// Connecting the simulated clients, and the process limits that many of them
// need.

#include <sys/socket.h>

#include <string>

namespace fanout {

struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
  std::string text;  // for messages
};

// HOST:PORT, HOST a name or an address ("[::1]:4000" for IPv6). Throws.
Endpoint Resolve(const std::string& hostPort);

// A connected, non-blocking socket with TCP_NODELAY; with `receiveBuffer` > 0,
// SO_RCVBUF set to it before connecting (the window is agreed then). Throws.
int ConnectClient(const Endpoint& endpoint, int receiveBuffer = 0);

// Raises the soft descriptor limit to the hard one; returns the new limit.
unsigned long RaiseDescriptorLimit();

}  // namespace fanout
