#include "protocol/TIdTCPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "protocol/ErrorHook.h"
#include "protocol/Errors.h"
#include "protocol/ReportThrottle.h"
#include "protocol/SocketErrors.h"
#include "protocol/SocketOptions.h"
#include "protocol/TIdThreadMgrDefault.h"

namespace nb {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kHookInterval{10};
constexpr std::chrono::milliseconds kAcceptBackOff{100};
constexpr int kInvalidArgument = 10022;

// Errors of accept() that belong to the one connection being accepted; the
// next accept is unaffected by them.
bool ConnectionOwnError(int err) {
  switch (err) {
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<Socket> OpenListener(TIdTCPServer::Binding& binding, int listenQueue) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (binding.Port < 0 || binding.Port > 65535) throw SocketError(kInvalidArgument);
  addr.sin_port = htons(static_cast<uint16_t>(binding.Port));
  if (binding.IP.empty()) {
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (inet_pton(AF_INET, binding.IP.c_str(), &addr.sin_addr) != 1) {
    throw SocketError(kErrAddrNotAvail);
  }

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw SocketError(SocketErrorCode(errno));
  auto socket = std::make_unique<Socket>(fd);
  // Lets a stopped relay start again on its port while its old connections
  // sit in TIME_WAIT; a port that another socket listens on stays taken.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == EADDRINUSE) throw BindError();
    throw SocketError(SocketErrorCode(errno));
  }
  if (::listen(fd, listenQueue) != 0) {
    if (errno == EADDRINUSE) throw BindError();
    throw SocketError(SocketErrorCode(errno));
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    binding.Port = ntohs(addr.sin_port);
  }
  return socket;
}

}  // namespace

TIdTCPServer::TIdTCPServer() = default;

TIdTCPServer::~TIdTCPServer() {
  // The peers run this object's handlers and use its list and its sender
  // until they end, so it cannot go first: freeing it under a running peer
  // would turn a stuck handler into memory corruption. A peer that outlasts
  // the stop's wait is a handler that never returns; waiting on makes it a
  // hang that can be seen and debugged, and the report says where it is.
  bool reported = false;
  StopAndWait([&reported](const NetError&) {
    if (!reported) ReportCurrentException("server destructor (peers still running)");
    reported = true;
  });
}

void TIdTCPServer::SetActive(bool active) {
  if (active == active_) return;
  if (active) {
    Start();
  } else {
    Stop();
  }
}

void TIdTCPServer::StopAndWait(const std::function<void(const NetError&)>& onTimedOut) {
  for (;;) {
    try {
      SetActive(false);
      return;
    } catch (const NetError& e) {
      if (onTimedOut) onTimedOut(e);
    }
  }
}

void TIdTCPServer::Start() {
  if (Bindings.Count() == 0) Bindings.Add();
  std::vector<std::unique_ptr<Socket>> sockets;
  for (Binding& binding : Bindings) sockets.push_back(OpenListener(binding, ListenQueue));
  handshake_ = std::make_unique<WebSocketHandshake>(WebChatPath, WebOrigins, WebHosts);

  {
    MutexLock lock(stopLock_);
    stopping_ = false;
  }
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    Socket& listener = *sockets[i];
    const BindingKind kind = Bindings[i].Kind;
    listeners_.push_back({std::move(sockets[i]),
                          std::thread([this, &listener, kind] { ListenLoop(listener, kind); })});
  }
  active_ = true;
}

void TIdTCPServer::Stop() {
  {
    MutexLock lock(stopLock_);
    stopping_ = true;
  }
  stopSignal_.NotifyAll();
  for (Listener& listener : listeners_) listener.socket->Close();
  for (Listener& listener : listeners_) listener.thread.join();
  listeners_.clear();

  {
    TIdThreadList::Locked peers(Threads);
    for (TIdPeerThread* peer : peers) peer->Connection().Close();
  }
  // Connections of peers that have ended, still sending their last lines.
  sender_.CloseAll();
  if (!WaitForPeers(Clock::now() + StopWait)) {
    throw TerminateThreadTimeoutError();
  }
  Reap();
  active_ = false;
}

bool TIdTCPServer::WaitForPeers(Clock::time_point deadline) {
  return Threads.WaitEmpty(deadline, kHookInterval, OnStopWaiting);
}

void TIdTCPServer::ListenLoop(Socket& listener, BindingKind kind) {
  // A failed start can come once per connection, as fast as clients
  // connect: the reports are held to one line a second.
  ReportThrottle reports("listening thread (starting a peer)");
  for (bool listening = true; listening;) {
    try {
      listening = AcceptOne(listener, kind, reports);
    } catch (...) {
      // A bug, not a client's doing: said, and the port goes on being
      // served, since a listener that ended would turn everyone away
      // without a word.
      ReportCurrentException("listening thread");
      BackOff();
    }
  }
  reports.Flush();
}

bool TIdTCPServer::AcceptOne(Socket& listener, BindingKind kind, ReportThrottle& reports) {
  Reap();
  reports.Tick(Clock::now());
  // Wakes now and then, so ended peers are joined even while nobody
  // connects.
  Socket::Result ready = listener.WaitReadable(kReapInterval);
  if (ready.status == Socket::Status::ClosedLocally) return false;
  if (ready.status != Socket::Status::Ok) return true;
  Socket::Result accepted = listener.Accept();
  if (accepted.status == Socket::Status::ClosedLocally) return false;
  if (accepted.status == Socket::Status::Error) {
    // Out of descriptors or memory: the pending connection waits in the
    // queue; retrying at once would only spin.
    if (!ConnectionOwnError(accepted.error)) BackOff();
    return true;
  }
  try {
    AddPeer(static_cast<int>(accepted.bytes), kind);
  } catch (...) {
    // No memory or no thread for a new peer: the connection is dropped
    // before anyone saw it, and the listener goes on accepting; only the
    // report tells why that client got nowhere.
    reports.ReportCurrent(Clock::now());
  }
  return true;
}

void TIdTCPServer::BackOff() {
  const auto until = Clock::now() + kAcceptBackOff;
  MutexLock lock(stopLock_);
  while (!stopping_) {
    if (!stopSignal_.WaitUntil(stopLock_, until)) break;
  }
}

void TIdTCPServer::AddPeer(int fd, BindingKind kind) {
  PrepareConnectionSocket(fd);
  if (PeerSendBuffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &PeerSendBuffer, sizeof PeerSendBuffer);
  }
  auto peer = std::make_unique<TIdPeerThread>(fd);
  const auto stallBound =
      PeerWriteTimeout > std::chrono::milliseconds::zero() ? PeerWriteTimeout : kNoTimeLimit;
  peer->Connection().CurrentSession()->UseOutbox(sender_, PeerOutboxLimit, stallBound);
  TIdPeerThread& ref = *peer;

  // Started under the list's lock, so the peer cannot end (and be joined
  // through its handle) before the handle is stored. With no thread for it,
  // the list forgets it and the throw frees it.
  Threads.Add(ref, [this, &ref, kind] {
    TIdThreadMgrDefault::Start(&ref.handle_, [this, &ref, kind] { RunPeer(ref, kind); });
  });
  peer.release();  // owned by its thread until it ends, then by Threads' finished peers
}

bool TIdTCPServer::OpenWebPeer(TIdPeerThread& peer) {
  try {
    return AnswerWebRequest(peer.Connection(), *handshake_, OnWebRequest, WebRequestTimeout);
  } catch (const NetError&) {
    // The browser went, or the server stops.
  } catch (...) {
    ReportCurrentException("peer thread (web request)");
  }
  return false;
}

void TIdTCPServer::RunPeer(TIdPeerThread& peer, BindingKind kind) {
  if (kind == BindingKind::Web && !OpenWebPeer(peer)) {
    EndPeer(peer);
    return;
  }
  // A NetError is the connection ending (the client went, a line too long,
  // a write to a closed socket): the peer ends quietly. Anything else is a
  // bug in a handler, which ends this peer alone and is reported.
  bool connected = false;
  try {
    if (OnConnect) OnConnect(peer);
    connected = true;
    // What others wrote meanwhile follows what OnConnect wrote.
    peer.Connection().CurrentSession()->Release();
  } catch (const NetError&) {
    // A failed connect ends the peer without its disconnect handler.
  } catch (...) {
    ReportCurrentException("peer thread (OnConnect)");
  }
  if (connected) {
    try {
      ExecuteLoop(peer);
    } catch (const NetError&) {
      // Any other failure ends the connection; the disconnect handler runs.
    } catch (...) {
      ReportCurrentException("peer thread (OnExecute)");
    }
    try {
      if (OnDisconnect) OnDisconnect(peer);
    } catch (const NetError&) {
    } catch (...) {
      ReportCurrentException("peer thread (OnDisconnect)");
    }
  }
  EndPeer(peer);
}

void TIdTCPServer::ExecuteLoop(TIdPeerThread& peer) {
  TIdTCPConnection& connection = peer.Connection();
  while (!peer.Stopped() && connection.Connected()) {
    try {
      if (OnExecute) {
        OnExecute(peer);
      } else {
        connection.ReadLn();  // nobody listens: take the line and drop it
      }
    } catch (const ConnectionClosedError&) {
    } catch (const ClosedSocketError&) {
    } catch (const SocketError& e) {
      // Other socket failures leave the connection as it is, and the next
      // call meets them again or carries on.
      if (e.Code() == kErrConnAborted || e.Code() == kErrConnReset) connection.Close();
    }
  }
}

void TIdTCPServer::EndPeer(TIdPeerThread& peer) {
  peer.Data.reset();
  // Lines queued for the peer before it left (its own leave notice among
  // them, when its connection is still open) go out first.
  peer.Connection().CloseWhenSent();
  std::unique_ptr<TIdTCPConnection> connection = Threads.Remove(peer);
  // Freed outside the lock; this thread touches nothing of the server now.
  connection.reset();
}

void TIdTCPServer::Reap() {
  for (TIdPeerThread* peer : Threads.TakeFinished()) {
    TIdThreadMgrDefault::Join(peer->handle_);
    delete peer;
  }
}

}  // namespace nb
