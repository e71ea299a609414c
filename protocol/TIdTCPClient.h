#pragma once
// The client end: connects to Host:Port and is itself the connection.

#include <functional>
#include <string>

#include "protocol/TIdTCPConnection.h"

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

  // Connects with an empty input buffer and a clear closed mark; timeoutMs -1
  // waits as long as the system does. Throws AlreadyConnectedError while
  // still connected, SocketError otherwise (10061 refused, 11001 host not
  // found). Owning thread; blocks it until the connection is made or failed.
  void Connect(int timeoutMs = -1);
  // Closes the connection; a read in progress on another thread ends with a
  // failure, and the connection has no socket afterwards. Any thread.
  void Disconnect() noexcept;
  // The local machine's host name, as the system reports it. Any thread.
  static std::string LocalName();
};

}  // namespace nb
