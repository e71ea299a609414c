#include "protocol/WebSocketHandshake.h"

#include <arpa/inet.h>
#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "protocol/AsciiText.h"
#include "protocol/HttpResponse.h"
#include "protocol/WebSocketCodes.h"

namespace nb {

namespace {

// RFC 6455 section 1.3: what the server appends to the key before hashing
// it, so that the answer proves it read the handshake as a WebSocket one.
constexpr std::string_view kKeyGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// Base64 of 16 bytes: 22 characters and two padding ones.
constexpr std::size_t kKeyChars = 24;
constexpr std::size_t kKeyBytes = 16;

WebSocketHandshake::Decision Refuse(int status, std::string_view text,
                                    std::string_view extraHeaders = {}) {
  return {WebSocketHandshake::Verdict::Refused, status,
          HttpErrorResponse(status, text, extraHeaders)};
}

// The name in a Host value or an origin's authority: without the port and
// without the dot that may end a fully qualified name. An IPv6 address
// keeps its brackets.
std::string_view HostName(std::string_view authority) {
  if (authority.empty() || authority.front() != '[') {
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) authority = authority.substr(0, colon);
  } else if (const std::size_t close = authority.find(']'); close != std::string_view::npos) {
    authority = authority.substr(0, close + 1);
  }
  if (!authority.empty() && authority.back() == '.') authority.remove_suffix(1);
  return authority;
}

bool IsAddress(std::string_view name) {
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    const std::string inner(name.substr(1, name.size() - 2));
    in6_addr address6{};
    return inet_pton(AF_INET6, inner.c_str(), &address6) == 1;
  }
  const std::string text(name);
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace

WebSocketHandshake::WebSocketHandshake(std::string chatPath, std::vector<std::string> extraOrigins,
                                       std::vector<std::string> hostNames)
    : chatPath_(std::move(chatPath)),
      extraOrigins_(std::move(extraOrigins)),
      hostNames_(std::move(hostNames)) {
  hostNames_.emplace_back("localhost");
  for (const std::string& origin : extraOrigins_) {
    const std::size_t scheme = origin.find("://");
    if (scheme != std::string::npos) hostNames_.emplace_back(HostName(origin.substr(scheme + 3)));
  }
}

WebSocketHandshake::Decision WebSocketHandshake::Decide(const HttpRequestHead& head) const {
  if (!HostAllowed(head)) return Refuse(403, ws::refusal::UnknownHost);
  if (head.Path() != chatPath_) return {};
  if (head.Method() != "GET") return Refuse(405, ws::refusal::NotGet, "Allow: GET\r\n");
  if (head.MinorVersion() < 1) return Refuse(400, ws::refusal::OldHttp);
  if (!head.HasToken("Upgrade", "websocket") || !head.HasToken("Connection", "Upgrade")) {
    return Refuse(400, ws::refusal::NotUpgrade);
  }
  // A client of another version learns from the refusal which one to use
  // (RFC 6455 section 4.4); one that names none is told the same.
  if (head.Value("Sec-WebSocket-Version") != "13") {
    return Refuse(426, ws::refusal::Version, "Sec-WebSocket-Version: 13\r\n");
  }
  const std::optional<std::string> key = head.Value("Sec-WebSocket-Key");
  if (!key || !IsValidKey(*key)) return Refuse(400, ws::refusal::BadKey);
  const std::optional<std::string> origin = head.Value("Origin");
  if (!origin) return Refuse(403, ws::refusal::NoOrigin);
  if (!OriginAllowed(head, *origin)) return Refuse(403, ws::refusal::Origin);

  // No subprotocol and no extension is chosen: the messages are the chat's
  // lines as they are.
  std::string response =
      "HTTP/1.1 101 Switching Protocols\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Accept: ";
  response.append(AcceptValue(*key)).append("\r\n");
  response.append(HttpSecurityHeaders()).append("\r\n");
  return {Verdict::Accepted, 101, std::move(response)};
}

std::string WebSocketHandshake::AcceptValue(std::string_view key) {
  std::string input(key);
  input.append(kKeyGuid);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &digestSize, EVP_sha1(), nullptr) != 1) {
    throw std::runtime_error("SHA-1 is not available from libcrypto");
  }
  // Base64 takes 4 characters for every 3 bytes begun, and EVP_EncodeBlock
  // adds a NUL.
  unsigned char encoded[(EVP_MAX_MD_SIZE + 2) / 3 * 4 + 1];
  const int length = EVP_EncodeBlock(encoded, digest, static_cast<int>(digestSize));
  return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
}

bool WebSocketHandshake::IsValidKey(std::string_view key) {
  // EVP_DecodeBlock takes padding for data, so the padding is checked here
  // and the decoded length counts it: 16 bytes and 2 of padding.
  if (key.size() != kKeyChars || key.substr(kKeyChars - 2) != "==") return false;
  if (key.substr(0, kKeyChars - 2).find('=') != std::string_view::npos) return false;
  unsigned char decoded[kKeyChars / 4 * 3];
  return EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(key.data()),
                         static_cast<int>(key.size())) == static_cast<int>(kKeyBytes + 2);
}

bool WebSocketHandshake::HostAllowed(const HttpRequestHead& head) const {
  const std::optional<std::string> host = head.Value("Host");
  if (!host) return true;
  const std::string_view name = HostName(*host);
  if (IsAddress(name)) return true;
  return std::any_of(hostNames_.begin(), hostNames_.end(), [&](const std::string& allowed) {
    return !allowed.empty() && EqualsIgnoringAsciiCase(name, HostName(allowed));
  });
}

bool WebSocketHandshake::OriginAllowed(const HttpRequestHead& head,
                                       const std::string& origin) const {
  // Host and scheme are the same in any case; browsers send both in lower
  // case, but a name typed into the address bar or an option need not be.
  const std::optional<std::string> host = head.Value("Host");
  if (host && !host->empty() && origin.size() == 7 + host->size() &&
      EqualsIgnoringAsciiCase(std::string_view(origin).substr(0, 7), "http://") &&
      EqualsIgnoringAsciiCase(std::string_view(origin).substr(7), *host)) {
    return true;
  }
  for (const std::string& allowed : extraOrigins_) {
    if (EqualsIgnoringAsciiCase(origin, allowed)) return true;
  }
  return false;
}

}  // namespace nb
