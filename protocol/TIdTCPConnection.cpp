#include "protocol/TIdTCPConnection.h"

#include <cerrno>
#include <stdexcept>

#include "protocol/Errors.h"
#include "protocol/SocketErrors.h"
#include "protocol/WebSocketLine.h"
#include "protocol/WebSocketReader.h"
#include "protocol/WebSocketWriter.h"

namespace nb {

namespace {

bool ClosesSocket(int code) {
  return code == kErrConnAborted || code == kErrConnReset || code == kErrShutdown;
}

}  // namespace

TIdTCPConnection::TIdTCPConnection(int fd) { Attach(fd); }

TIdTCPConnection::~TIdTCPConnection() = default;

void TIdTCPConnection::Attach(int fd) { Attach(std::make_shared<Session>(fd)); }

void TIdTCPConnection::Attach(std::shared_ptr<Session> session) {
  MutexLock lock(sessionLock_);
  session_ = std::move(session);
  ++sessionGeneration_;
}

void TIdTCPConnection::Detach() noexcept {
  std::shared_ptr<Session> session;
  {
    MutexLock lock(sessionLock_);
    session.swap(session_);
    ++sessionGeneration_;
  }
  if (session) session->Close();
}

void TIdTCPConnection::RefreshReader() {
  MutexLock lock(sessionLock_);
  readerSession_ = session_;
  readerGeneration_ = sessionGeneration_.load(std::memory_order_relaxed);
}

std::shared_ptr<Session> TIdTCPConnection::CurrentSession() const {
  MutexLock lock(sessionLock_);
  return session_;
}

void TIdTCPConnection::Close() noexcept {
  if (auto session = CurrentSession()) session->Close();
}

void TIdTCPConnection::CloseWhenSent() {
  if (auto session = CurrentSession()) session->CloseWhenSent();
}

bool TIdTCPConnection::Connected() {
  auto session = CurrentSession();
  if (!session) return false;
  if (session->closedMark) {
    session->socket.Close();
    return false;
  }
  // A peer that ended its side is through, though lines still go out to it.
  if (session->inputEnded) return false;
  return session->socket.IsOpen();
}

void TIdTCPConnection::WriteLn(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  Send(line, Outbox::Kind::Line);
}

void TIdTCPConnection::WriteRaw(std::string_view bytes) { Send(bytes, Outbox::Kind::Raw); }

void TIdTCPConnection::UseWebSocket() {
  auto session = CurrentSession();
  if (!session) throw NotConnectedError();
  session->UseWebSocket();
  webSocket_ = std::make_unique<WebSocketReader>();
}

void TIdTCPConnection::Send(std::string_view bytes, Outbox::Kind kind) {
  auto session = CurrentSession();
  if (!session) throw NotConnectedError();
  if (session->closedMark || !session->socket.IsOpen()) throw ConnectionClosedError();

  const Socket::Result sent =
      session->HasOutbox() ? session->Write(bytes, kind) : session->SendAll(bytes, WriteTimeout);
  switch (sent.status) {
    case Socket::Status::Ok:
      return;
    case Socket::Status::ClosedLocally:
      throw ClosedSocketError();
    case Socket::Status::TimedOut:
      // Only a client's write has a bound. Whatever part of the line went
      // out, the peer would read the rest as the start of the next line.
      session->Close();
      throw SocketError(kErrTimedOut);
    case Socket::Status::Error:
      break;
  }
  // EPIPE: the peer has reset or closed the connection (a local shutdown is
  // reported as ClosedLocally above).
  const int code = sent.error == EPIPE ? kErrConnReset : SocketErrorCode(sent.error);
  if (ClosesSocket(code)) session->Close();
  throw SocketError(code);
}

std::string TIdTCPConnection::ReadLn(std::string_view terminator, std::chrono::milliseconds timeout,
                                     int maxLength) {
  std::string line;
  ReadLnInto(line, terminator, timeout, maxLength);
  return line;
}

void TIdTCPConnection::ReadLnInto(std::string& line, std::string_view terminator,
                                  std::chrono::milliseconds timeout, int maxLength) {
  if (!terminator.empty() && terminator != "\n") {
    throw std::invalid_argument("ReadLn: the only line terminator is LF");
  }
  static_cast<void>(TryReadLn(line, timeout, maxLength));
}

bool TIdTCPConnection::TryReadLn(std::string& line, std::chrono::milliseconds timeout,
                                 int maxLength) {
  Session* session = ReaderSession();
  if (session == nullptr) throw NotConnectedError();

  const std::size_t limit = static_cast<std::size_t>(maxLength < 0 ? MaxLineLength : maxLength);
  const bool ownTimeout = timeout != kDefaultTimeout;
  const auto setting =
      ReadTimeout <= std::chrono::milliseconds::zero() ? kNoTimeLimit : ReadTimeout;
  const std::chrono::milliseconds wait = ownTimeout ? timeout : setting;
  if (webSocket_) return TryReadMessage(*session, line, wait, ownTimeout);
  InputBuffer& input = session->input;

  for (;;) {
    const std::size_t lf = input.FindLf();
    if (lf != InputBuffer::npos) {
      if (lf > limit) throw LineTooLongError();
      input.TakeLine(lf, line);
      return true;
    }
    if (input.Size() > limit) throw LineTooLongError();
    switch (ReceiveMore(*session, wait, true)) {
      case Received::Bytes:
        continue;
      case Received::Nothing:
        // A wait that fails counts as a wait with nothing to read.
        if (!ownTimeout) throw ReadTimeoutError();
        line.clear();
        return false;
      case Received::Ended:
        // An incomplete line is never returned; it stays, and the next read
        // reports the end.
        line.clear();
        return false;
    }
  }
}

HttpRequestHead::Outcome TIdTCPConnection::ReadRequestHead(HttpRequestHead& head,
                                                           std::chrono::milliseconds timeout) {
  Session* session = ReaderSession();
  if (session == nullptr) throw NotConnectedError();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const HttpRequestHead::Outcome outcome = head.Parse(session->input);
    if (outcome.progress != HttpRequestHead::Progress::NeedMore) return outcome;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero() ||
        ReceiveMore(*session, left, false) == Received::Nothing) {
      return outcome;
    }
  }
}

TIdTCPConnection::Received TIdTCPConnection::ReceiveMore(Session& session,
                                                         std::chrono::milliseconds wait,
                                                         bool keepPartial) {
  InputBuffer& input = session.input;
  Socket& socket = session.socket;
  for (;;) {
    if (session.closedMark || session.inputEnded || !socket.IsOpen()) {
      throw ConnectionClosedError();
    }
    // Bytes that are already there need no wait: a busy connection then
    // costs one system call per receive rather than two.
    const auto chunk = static_cast<std::size_t>(RecvBufferSize);
    Socket::Result got = socket.Recv(input.Reserve(chunk), chunk, true);
    if (got.status == Socket::Status::Error && (got.error == EAGAIN || got.error == EWOULDBLOCK)) {
      Socket::Result ready = socket.WaitReadable(wait);
      if (ready.status == Socket::Status::ClosedLocally) throw ConnectionClosedError();
      if (ready.status != Socket::Status::Ok) return Received::Nothing;
      continue;
    }
    if (got.status == Socket::Status::ClosedLocally) throw ClosedSocketError();
    if (got.status == Socket::Status::Error) {
      const int code = SocketErrorCode(got.error);
      if (code != kErrConnAborted && code != kErrShutdown) throw SocketError(code);
      session.Close();
      if (!keepPartial || input.Size() == 0) throw SocketError(code);
      return Received::Ended;
    }
    if (got.bytes == 0) {
      // The peer has closed its side. A server's peer may only have ended
      // its sending: what is queued for it, its own lines among them, still
      // goes out before the connection closes.
      if (session.HasOutbox()) {
        session.EndInput();
      } else {
        session.Close();
      }
      if (!keepPartial || input.Size() == 0) throw ConnectionClosedError();
      return Received::Ended;
    }
    input.Commit(got.bytes);
    return Received::Bytes;
  }
}

bool TIdTCPConnection::TryReadMessage(Session& session, std::string& line,
                                      std::chrono::milliseconds wait, bool ownTimeout) {
  for (;;) {
    const WebSocketReader::Event event = webSocket_->Next(session.input);
    switch (event.kind) {
      case WebSocketReader::Kind::Text:
      case WebSocketReader::Kind::Binary:
        // A CR or LF would make more lines of one message for the others,
        // and a NUL would end it early for some of them.
        if (!IsProtocolLine(event.payload)) EndWebSocket(session, kCloseNotALine, kNotALineReason);
        line.assign(event.payload);
        return true;
      case WebSocketReader::Kind::Ping:
        Send(WebSocketPong(event.payload), Outbox::Kind::Raw);
        continue;
      case WebSocketReader::Kind::Pong:
        continue;
      case WebSocketReader::Kind::Close:
        // The reply carries the code the browser closed with.
        EndWebSocket(session, event.code, {});
      case WebSocketReader::Kind::Fail:
        EndWebSocket(session, event.code, event.payload);
      case WebSocketReader::Kind::NeedMore:
        break;
    }
    if (ReceiveMore(session, wait, false) == Received::Nothing) {
      if (!ownTimeout) throw ReadTimeoutError();
      line.clear();
      return false;
    }
  }
}

void TIdTCPConnection::EndWebSocket(Session& session, std::uint16_t code, std::string_view reason) {
  // The close frame is the last thing the browser gets; the connection is
  // closed once it has gone out, and the peer ends as on the client's close.
  session.WriteLast(WebSocketClose(code, reason));
  session.EndInput();
  throw ConnectionClosedError();
}

}  // namespace nb
