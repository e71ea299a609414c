#include "client/ChatClient.h"

#include <utility>

#include "client/TReceiveThread.h"
#include "protocol/Errors.h"
#include "protocol/SocketErrors.h"

namespace nb {

ChatClient::ChatClient(TIdTCPClient& client, ClientView& view, SyncQueue& queue)
    : client_(client), view_(&view), queue_(queue) {}

ChatClient::~ChatClient() {
  DetachView();
  StopReaders();
}

bool ChatClient::Connect(std::chrono::milliseconds timeout, const AttemptWait& wait) {
  // While connected the reader goes on; waiting for it would never end. One
  // look decides both the failure and the wait: a close seen after it
  // cannot slip a new connection past a reader that is still running.
  if (client_.Connected()) throw AlreadyConnectedError();
  WaitForReaders();
  std::shared_ptr<ConnectAttempt> attempt = client_.BeginConnect(timeout);
  if (!wait) {
    attempt->Wait();
  } else if (!wait(*attempt)) {
    attempt->Cancel();
    return false;
  }
  client_.EndConnect(*attempt);
  return true;
}

void ChatClient::IdTCPClient1Connected() {
  // The login line goes out before the reader's first read; what the server
  // sent earlier waits in the socket and is read first.
  std::string name = TIdTCPClient::LocalName();
  client_.WriteLn(name);
  loginName_ = std::move(name);
  closedHere_ = false;
  // Counted before the start, so the reader's end can never come first.
  queue_.Signal([this] { ++liveReaders_; });
  try {
    // The hook reaches this object only inside the Signal: once the count
    // is zero the owner may free this object while the hook still returns.
    SyncQueue& queue = queue_;
    std::atomic<int>& live = liveReaders_;
    TReceiveThread::Create(client_, *this, queue,
                           [&queue, &live] { queue.Signal([&live] { --live; }); });
  } catch (...) {
    queue_.Signal([this] { --liveReaders_; });
    throw;
  }
}

bool ChatClient::Post(const std::string& line) {
  try {
    client_.WriteLn(line);
    return true;
  } catch (const SocketError& failure) {
    // The write has closed the connection already; reported as the loss, so
    // that the reader's end, which follows, is no news.
    if (failure.Code() != kErrTimedOut) throw;
    ConnectionLost(failure.what());
    return false;
  }
}

void ChatClient::Disconnect() noexcept {
  closedHere_ = true;
  client_.Disconnect();
}

void ChatClient::StopReaders() {
  Disconnect();
  WaitForReaders();
}

bool ChatClient::WaitForReaders(std::chrono::milliseconds timeout) {
  return queue_.WaitWhileRunning([this] { return liveReaders_.load() == 0; }, timeout);
}

void ChatClient::DetachView() noexcept { view_ = nullptr; }

void ChatClient::AddToView(const std::string& text) {
  if (view_ != nullptr) view_->AddToView(text);
}

void ChatClient::AddEntries(const std::vector<std::string>& texts) {
  if (view_ != nullptr) view_->AddEntries(texts);
}

void ChatClient::ConnectionLost(const std::string& message) {
  if (view_ == nullptr || closedHere_) return;
  // A reset leaves the socket open; after this the client is as the user's
  // disconnect leaves it, ready to connect again.
  Disconnect();
  view_->ConnectionLost(message);
}

}  // namespace nb
