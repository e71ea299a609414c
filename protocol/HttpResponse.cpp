#include "protocol/HttpResponse.h"

#include <stdexcept>

namespace nb {

namespace {

// connect-src 'self' admits ws:// to the page's own host and port: CSP
// Level 3 counts ws: and wss: to the same host and port as 'self', and
// current browsers follow it. Nothing else is loaded from anywhere, inline
// script and style included, so a message that slips into the page as
// markup still runs nothing.
constexpr std::string_view kSecurityHeaders =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
    "connect-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-store\r\n";

std::string Response(int status, std::string_view contentType, std::string_view body,
                     std::string_view extraHeaders) {
  const std::string_view phrase = HttpReasonPhrase(status);
  std::string response;
  response.reserve(512 + body.size());
  response.append("HTTP/1.1 ").append(std::to_string(status)).append(" ").append(phrase);
  response.append("\r\nContent-Type: ").append(contentType);
  response.append("\r\nContent-Length: ").append(std::to_string(body.size()));
  response.append("\r\nConnection: close\r\n");
  response.append(kSecurityHeaders).append(extraHeaders).append("\r\n").append(body);
  return response;
}

}  // namespace

std::string_view HttpSecurityHeaders() noexcept { return kSecurityHeaders; }

std::string_view HttpReasonPhrase(int status) {
  switch (status) {
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 426:
      return "Upgrade Required";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      break;
  }
  throw std::invalid_argument("no reason phrase for HTTP status " + std::to_string(status));
}

std::string HttpErrorResponse(int status, std::string_view text, std::string_view extraHeaders) {
  std::string body;
  if (text.empty()) {
    body.append(std::to_string(status)).append(" ").append(HttpReasonPhrase(status));
  } else {
    body.append(text);
  }
  body.append("\n");
  return Response(status, "text/plain; charset=utf-8", body, extraHeaders);
}

std::string HttpResourceResponse(std::string_view contentType, std::string_view body) {
  return Response(200, contentType, body, {});
}

}  // namespace nb
