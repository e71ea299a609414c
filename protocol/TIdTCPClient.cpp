/*
 * Connects by starting an attempt on its own thread, waiting for it, then adopting its socket;
 * Connect just runs BeginConnect, Wait and EndConnect in a row. A failing OnConnected detaches
 * again before rethrowing.
 */
#include "protocol/TIdTCPClient.h"

#include <unistd.h>

#include <climits>

#include "protocol/Errors.h"
#include "protocol/SocketErrors.h"

namespace nb {

namespace {

constexpr int kInvalidArgument = 10022;

}  // namespace

TIdTCPClient::TIdTCPClient() = default;

TIdTCPClient::~TIdTCPClient() { Disconnect(); }

void TIdTCPClient::Connect(std::chrono::milliseconds timeout) {
  std::shared_ptr<ConnectAttempt> attempt = BeginConnect(timeout);
  attempt->Wait();
  EndConnect(*attempt);
}

std::shared_ptr<ConnectAttempt> TIdTCPClient::BeginConnect(std::chrono::milliseconds timeout) {
  if (Connected()) throw AlreadyConnectedError();
  // A dropped session leaves no old closed mark or leftover input behind.
  Detach();  // whatever is left of a connection the peer closed
  if (Port < 0 || Port > 65535) throw SocketError(kInvalidArgument);
  return ConnectAttempt::Start(Host, Port, timeout);
}

void TIdTCPClient::EndConnect(ConnectAttempt& attempt) {
  Attach(attempt.Take());
  try {
    if (OnConnected) OnConnected();
  } catch (...) {
    Detach();
    throw;
  }
}

void TIdTCPClient::Disconnect() noexcept { Detach(); }

std::string TIdTCPClient::LocalName() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less keeps the zeroed last byte as the terminator even when the name is cut
  // short.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace nb
