#pragma once
// A TCP server: one listening thread per binding, one thread per accepted
// connection, and the list of live peers under one lock.
//
// A peer runs OnConnect once, then OnExecute again and again while its
// connection lasts and it is not stopped, then OnDisconnect (only if
// OnConnect returned normally), all on its own thread. It enters Threads
// before OnConnect and leaves after OnDisconnect.
//
// Peers write through outboxes and never wait for their client (see
// Session). What others queue for a peer while its OnConnect runs waits
// until OnConnect has returned, so the lines OnConnect writes come first.
// An ended peer's connection is closed once its outbox has gone out.
//
// A web binding's connections speak HTTP first (AnswerWebRequest): a
// request for a page is answered and ends the connection, without any
// handler; a WebSocket handshake on WebChatPath makes it a peer like any
// other, whose handlers read and write lines as on a chat binding.
// See docs/threads.md for how the listening, peer and sender threads meet the relay's.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/CondVar.h"
#include "protocol/Errors.h"
#include "protocol/Mutex.h"
#include "protocol/OutboxSender.h"
#include "protocol/Socket.h"
#include "protocol/TIdPeerThread.h"
#include "protocol/TIdThreadList.h"
#include "protocol/Timeouts.h"
#include "protocol/WebRequest.h"
#include "protocol/WebSocketHandshake.h"

namespace nb {

class ReportThrottle;

class TIdTCPServer {
 public:
  using PeerEvent = std::function<void(TIdPeerThread&)>;

  // What a binding's connections speak: chat lines, or HTTP first.
  enum class BindingKind { Chat, Web };
  // Where to listen: an IPv4 address (empty: every local address) and a port
  // (0: the system picks one; read back here once the server is active).
  struct Binding {
    std::string IP;
    int Port = 0;
    BindingKind Kind = BindingKind::Chat;
  };

  class TIdBindings {
   public:
    explicit TIdBindings(const int& defaultPort) : defaultPort_(defaultPort) {}
    void Clear() { items_.clear(); }
    // A binding on every local address at DefaultPort.
    Binding& Add() { return items_.emplace_back(Binding{{}, defaultPort_}); }
    std::size_t Count() const noexcept { return items_.size(); }
    Binding& operator[](std::size_t i) { return items_.at(i); }
    auto begin() noexcept { return items_.begin(); }
    auto end() noexcept { return items_.end(); }

   private:
    const int& defaultPort_;
    std::vector<Binding> items_;
  };

  // Ended peer threads are joined at the latest this long after they end.
  static constexpr std::chrono::milliseconds kReapInterval{500};
  // How long a stop waits for the peers to end by default: 20 rounds of
  // 250 ms, that is one wait of 5 s.
  static constexpr int kStopWaitRounds = 20;
  static constexpr std::chrono::milliseconds kStopWaitRound{250};

  TIdTCPServer();
  // Stops the server as StopAndWait does. The peers use this object until
  // they end, so peers still running after the stop's wait are reported
  // through the error hook, once, and waited for without limit.
  ~TIdTCPServer();
  TIdTCPServer(const TIdTCPServer&) = delete;
  TIdTCPServer& operator=(const TIdTCPServer&) = delete;

  // Settings and events: the owning thread, while the server is not active.
  int DefaultPort = 0;
  TIdBindings Bindings{DefaultPort};
  PeerEvent OnConnect;
  PeerEvent OnExecute;
  PeerEvent OnDisconnect;
  // A peer that takes no byte for this long while bytes wait for it is
  // dropped (kNoTimeLimit, or as ever 0 or less: never).
  std::chrono::milliseconds PeerWriteTimeout = kNoTimeLimit;
  // A peer whose outbox grows past this many bytes is dropped.
  std::size_t PeerOutboxLimit = kDefaultPeerOutboxLimit;
  static constexpr std::size_t kDefaultPeerOutboxLimit = 4 << 20;
  // The send buffer of every peer socket in bytes (0: the system's own).
  int PeerSendBuffer = 0;
  // Connections the system may hold for the listening thread to accept.
  int ListenQueue = 15;
  // How long a stop waits for the peers to end before it gives up.
  std::chrono::milliseconds StopWait = kStopWaitRounds * kStopWaitRound;
  // Runs on the stopping thread, about every 10 ms, while a stop waits for
  // the peers to end: the place to run work that other threads queued for
  // the stopping thread, so that a peer waiting for it can finish.
  std::function<void()> OnStopWaiting;

  // Web bindings: the path of WebSocket handshakes, the origins allowed
  // besides a page's own and the names that requests may give as Host
  // besides addresses and localhost (see WebSocketHandshake), the answer to
  // every other request (null: 404), and how long a request head may take.
  std::string WebChatPath = "/chat";
  std::vector<std::string> WebOrigins;
  std::vector<std::string> WebHosts;
  WebRequestHandler OnWebRequest;
  std::chrono::milliseconds WebRequestTimeout = kDefaultWebRequestTimeout;
  static constexpr std::chrono::milliseconds kDefaultWebRequestTimeout{10'000};

  // The live peers. Any thread.
  TIdThreadList Threads;

  // Owning thread.
  bool Active() const noexcept { return active_; }
  // true: listen on every binding (BindError for a taken port, SocketError
  // otherwise; the server then stays inactive). false: stop listening, close
  // every peer and wait StopWait for the peers to end
  // (TerminateThreadTimeoutError after the wait; the server then stays
  // active). Owning thread.
  void SetActive(bool active);
  // SetActive(false) again and again until the peers have ended. A peer
  // still inside a handler has its socket closed and its writes never wait,
  // so it ends once the queues it may wait on have moved, which
  // OnStopWaiting keeps moving; a server left running would have it run on.
  // After each stop that timed out, onTimedOut (if set) runs with its
  // failure, inside the catch, so it may also hand it to
  // ReportCurrentException. Owning thread.
  void StopAndWait(const std::function<void(const NetError&)>& onTimedOut = {});

 private:
  struct Listener {
    std::unique_ptr<Socket> socket;
    std::thread thread;
  };

  void Start();
  void Stop();
  void ListenLoop(Socket& listener, BindingKind kind);
  // Waits a while for a connection and takes it: false once the listener
  // was closed.
  bool AcceptOne(Socket& listener, BindingKind kind, ReportThrottle& reports);
  // Throws when there is no memory or no thread for the peer; its
  // connection is then closed.
  void AddPeer(int fd, BindingKind kind);
  void RunPeer(TIdPeerThread& peer, BindingKind kind);
  // The HTTP phase of a web binding's connection: true once it is a
  // WebSocket peer.
  bool OpenWebPeer(TIdPeerThread& peer);
  void ExecuteLoop(TIdPeerThread& peer);
  void EndPeer(TIdPeerThread& peer);
  bool WaitForPeers(std::chrono::steady_clock::time_point deadline);
  void BackOff() NB_EXCLUDES(stopLock_);
  void Reap();

  bool active_ = false;              // owning thread
  std::vector<Listener> listeners_;  // owning thread
  // Made by Start from WebChatPath and WebOrigins; read by the peers, which
  // have all ended before the next Start.
  std::unique_ptr<WebSocketHandshake> handshake_;
  Mutex stopLock_;
  CondVar stopSignal_;                              // stopping_ was set
  bool stopping_ NB_GUARDED_BY(stopLock_) = false;  // ends the listeners' back-off
  OutboxSender sender_;                             // sends what peer sockets did not take at once
};

}  // namespace nb
