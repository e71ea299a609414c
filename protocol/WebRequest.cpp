#include "protocol/WebRequest.h"

#include "protocol/HttpResponse.h"
#include "protocol/TIdTCPConnection.h"
#include "protocol/WebSocketHandshake.h"

namespace nb {

bool AnswerWebRequest(TIdTCPConnection& connection, const WebSocketHandshake& handshake,
                      const WebRequestHandler& pages, std::chrono::milliseconds timeout) {
  HttpRequestHead head;
  const HttpRequestHead::Outcome outcome = connection.ReadRequestHead(head, timeout);
  switch (outcome.progress) {
    case HttpRequestHead::Progress::NeedMore:
      // A client that is this slow with a few hundred bytes is gone, or
      // holds the connection on purpose; either way an answer is wasted.
      return false;
    case HttpRequestHead::Progress::Bad:
      connection.WriteRaw(HttpErrorResponse(outcome.status));
      return false;
    case HttpRequestHead::Progress::Complete:
      break;
  }
  const WebSocketHandshake::Decision decision = handshake.Decide(head);
  switch (decision.verdict) {
    case WebSocketHandshake::Verdict::Accepted:
      // Before anything else is sent: the lines that wait behind the hold
      // go out framed, after the response.
      connection.UseWebSocket();
      connection.WriteRaw(decision.response);
      return true;
    case WebSocketHandshake::Verdict::Refused:
      connection.WriteRaw(decision.response);
      return false;
    case WebSocketHandshake::Verdict::NotWebSocket:
      break;
  }
  connection.WriteRaw(pages ? pages(head) : HttpErrorResponse(404));
  return false;
}

}  // namespace nb
