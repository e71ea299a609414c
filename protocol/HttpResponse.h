#pragma once
// The HTTP responses of the relay's web side, whole and ready to send.
//
// Each response ends its connection (Connection: close): the page, its
// script and its style sheet are three short requests on a LAN, and a
// connection that serves one request never has to find where a request body
// ends, so no body can be mistaken for a request of its own.
//
// Every response carries the same security headers: a policy that lets the
// page run only its own script and style sheet and talk only to its own
// origin, no type sniffing, no referrer, no caching.

#include <string>
#include <string_view>

namespace nb {

// Any thread. The header lines every response carries, each ending in
// CR LF.
std::string_view HttpSecurityHeaders() noexcept;

// Any thread. The reason phrase of status ("Bad Request" for 400). Only the
// statuses this server sends have one; any other fails with
// std::invalid_argument.
std::string_view HttpReasonPhrase(int status);

// Any thread. A response with status that says why in plain text: text and
// a line end, or the status and its reason phrase when text is empty.
// extraHeaders are whole header lines, each ending in CR LF, such as
// "Allow: GET\r\n".
std::string HttpErrorResponse(int status, std::string_view text = {},
                              std::string_view extraHeaders = {});

// Any thread. A 200 response that carries body as contentType, for example
// "text/javascript; charset=utf-8".
std::string HttpResourceResponse(std::string_view contentType, std::string_view body);

}  // namespace nb
