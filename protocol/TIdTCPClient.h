#pragma once
// The client end: connects to Host:Port and is itself the connection.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "protocol/ConnectAttempt.h"
#include "protocol/TIdTCPConnection.h"
#include "protocol/Timeouts.h"

namespace nb {

class TIdTCPClient : public TIdTCPConnection {
 public:
  TIdTCPClient();
  ~TIdTCPClient() override;

  // Settings: the owning thread.
  std::string Host;
  int Port = 0;
  // Runs on the connecting thread once the socket is connected, before
  // Connect returns. A failure in it closes the connection and leaves Connect.
  std::function<void()> OnConnected;

  // Connects with an empty input buffer and a clear closed mark; kNoTimeLimit
  // waits as long as the system does. Throws AlreadyConnectedError while
  // still connected, SocketError otherwise (10060 timed out, 10061 refused,
  // 11001 host not found). Owning thread; blocks it until the connection is
  // made or failed.
  void Connect(std::chrono::milliseconds timeout = kNoTimeLimit);
  // Connect in two steps, for a thread that must stay free while the
  // connection is being made. BeginConnect throws as Connect does before
  // anything is tried (AlreadyConnectedError, a port out of range), then
  // starts the attempt on a thread of its own. EndConnect takes the ended
  // attempt's connection and runs OnConnected, or raises the attempt's
  // failure. Owning thread.
  std::shared_ptr<ConnectAttempt> BeginConnect(std::chrono::milliseconds timeout = kNoTimeLimit);
  void EndConnect(ConnectAttempt& attempt);
  // Closes the connection; a read in progress on another thread ends with a
  // failure, and the connection has no socket afterwards. Any thread.
  void Disconnect() noexcept;
  // The local machine's host name, as the system reports it. Any thread.
  static std::string LocalName();
};

}  // namespace nb
