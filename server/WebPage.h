#pragma once
// What the relay's web port serves besides the WebSocket connection: the
// chat page and the files it loads, and a refusal for anything else.

#include <string>

#include "protocol/HttpRequestHead.h"

namespace nb {

// The whole response to head: 200 with a page file for a GET of "/" or of
// one of its files, 405 for another method, 404 for an unknown path. Any
// thread.
std::string WebPageResponse(const HttpRequestHead& head);

}  // namespace nb
