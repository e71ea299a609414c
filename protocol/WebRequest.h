#pragma once
// The HTTP phase of a connection that a browser opened on a web binding: one
// request, answered and ended, or a WebSocket handshake that makes the
// connection a chat peer.

#include <chrono>
#include <functional>
#include <string>

#include "protocol/HttpRequestHead.h"

namespace nb {

class TIdTCPConnection;
class WebSocketHandshake;

// The whole response to a request that is no WebSocket handshake (a page,
// or a refusal). Called on peer threads, several at once.
using WebRequestHandler = std::function<std::string(const HttpRequestHead&)>;

// Reads the request head, which must be complete within timeout, and
// answers it. True once the connection is a WebSocket one, with the
// handshake's response queued; false when the request was answered (or, if
// it never came whole in time, left unanswered) and the connection is to
// end. Fails as a read or write does. The connection's reading thread,
// while its outbox is held.
bool AnswerWebRequest(TIdTCPConnection& connection, const WebSocketHandshake& handshake,
                      const WebRequestHandler& pages, std::chrono::milliseconds timeout);

}  // namespace nb
