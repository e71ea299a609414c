#include "protocol/HttpRequestHead.h"

#include <cstring>

#include "protocol/AsciiText.h"
#include "protocol/InputBuffer.h"

namespace nb {

namespace {

constexpr int kBadRequest = 400;
constexpr int kHeadTooLarge = 431;
constexpr int kVersionNotSupported = 505;

// The characters of a token: a method or a field name (RFC 7230 3.2.6).
bool IsTokenChar(char c) noexcept {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(std::string_view text) noexcept {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A control byte other than a tab may not stand in a field value; a CR that
// does not end the line would otherwise let a value carry a line.
bool IsFieldValue(std::string_view value) noexcept {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) return false;
  }
  return true;
}

// Visible ASCII only: browsers send a target percent-encoded.
bool IsOriginForm(std::string_view target) noexcept {
  if (target.empty() || target.front() != '/') return false;
  for (char c : target) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

}  // namespace

HttpRequestHead::Outcome HttpRequestHead::Parse(std::string_view received) {
  if (outcome_.progress != Progress::NeedMore) return outcome_;
  // Line ends beyond the limit would end a head that is too long anyway.
  const std::size_t end = received.size() < kMaxHeadBytes ? received.size() : kMaxHeadBytes;
  while (scanned_ < end) {
    const void* hit = std::memchr(received.data() + scanned_, '\n', end - scanned_);
    if (hit == nullptr) {
      scanned_ = end;
      break;
    }
    const auto lf = static_cast<std::size_t>(static_cast<const char*>(hit) - received.data());
    std::string_view line = received.substr(lineStart_, lf - lineStart_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lineStart_ = scanned_ = lf + 1;
    if (!haveRequestLine_) {
      // RFC 7230 3.5: empty lines before the request line are skipped.
      if (line.empty()) continue;
      const int status = TakeRequestLine(line);
      if (status != 0) return Fail(status);
      haveRequestLine_ = true;
    } else if (line.empty()) {
      if (!Finish()) return Fail(kBadRequest);
      outcome_ = {Progress::Complete, lf + 1, 0};
      return outcome_;
    } else if (!TakeField(line)) {
      return Fail(kBadRequest);
    }
  }
  if (scanned_ >= kMaxHeadBytes) return Fail(kHeadTooLarge);
  return outcome_;
}

HttpRequestHead::Outcome HttpRequestHead::Parse(InputBuffer& input) {
  const bool wasComplete = outcome_.progress == Progress::Complete;
  const Outcome outcome = Parse(input.View());
  if (outcome.progress == Progress::Complete && !wasComplete) input.Drop(outcome.used);
  return outcome;
}

std::string_view HttpRequestHead::Path() const noexcept {
  const std::string_view target = target_;
  return target.substr(0, target.find('?'));
}

std::string_view HttpRequestHead::Query() const noexcept {
  const std::string_view target = target_;
  const std::size_t mark = target.find('?');
  return mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
}

std::optional<std::string> HttpRequestHead::Value(std::string_view name) const {
  std::optional<std::string> value;
  for (const Field& field : fields_) {
    if (!EqualsIgnoringAsciiCase(field.name, name)) continue;
    if (value) {
      value->append(", ").append(field.value);
    } else {
      value = field.value;
    }
  }
  return value;
}

bool HttpRequestHead::HasToken(std::string_view name, std::string_view token) const {
  for (const Field& field : fields_) {
    if (!EqualsIgnoringAsciiCase(field.name, name)) continue;
    std::string_view rest = field.value;
    for (;;) {
      const std::size_t comma = rest.find(',');
      if (EqualsIgnoringAsciiCase(TrimBlanks(rest.substr(0, comma)), token)) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

HttpRequestHead::Outcome HttpRequestHead::Fail(int status) {
  outcome_ = {Progress::Bad, 0, status};
  return outcome_;
}

int HttpRequestHead::TakeRequestLine(std::string_view line) {
  // method SP request-target SP HTTP-version, with single spaces.
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return kBadRequest;
  const std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return kBadRequest;
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (!IsToken(method) || !IsOriginForm(target)) return kBadRequest;
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !IsDigit(version[5]) ||
      version[6] != '.' || !IsDigit(version[7])) {
    return kBadRequest;
  }
  if (version[5] != '1' || (version[7] != '0' && version[7] != '1')) return kVersionNotSupported;
  method_ = method;
  target_ = target;
  minorVersion_ = version[7] - '0';
  return 0;
}

bool HttpRequestHead::TakeField(std::string_view line) {
  // A line that begins with white space continues the field before it
  // (obsolete folding), and white space before the colon is refused: both
  // have been used to make two servers read one head differently.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = TrimBlanks(line.substr(colon + 1));
  if (!IsToken(name) || !IsFieldValue(value)) return false;
  // Two Host fields leave the request's origin in doubt (RFC 7230 5.4).
  if (EqualsIgnoringAsciiCase(name, "host") && Value("host")) return false;
  fields_.push_back({std::string(name), std::string(value)});
  return true;
}

bool HttpRequestHead::Finish() {
  // An HTTP/1.1 request must name its host (RFC 7230 5.4).
  return minorVersion_ == 0 || Value("host").has_value();
}

}  // namespace nb
