/*
 * Builds the web port's answers from the embedded page files. The method is checked before the
 * path, so a POST to an unknown path gets 405 with Allow: GET rather than 404. A GET whose path
 * exactly matches a kServed entry gets that file's bytes and content type, and any other path gets
 * 404.
 */
#include "server/WebPage.h"

#include <string_view>

#include "protocol/HttpResponse.h"
#include "server/WebFiles.h"

namespace nb {

namespace {

struct Served {
  std::string_view path;
  std::string_view file;
  std::string_view contentType;
};

// The charset is named, so no browser guesses it from the bytes.
constexpr Served kServed[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/chat.js", "chat.js", "text/javascript; charset=utf-8"},
    {"/post-text.js", "post-text.js", "text/javascript; charset=utf-8"},
    {"/relay-lines.js", "relay-lines.js", "text/javascript; charset=utf-8"},
    {"/chat.css", "chat.css", "text/css; charset=utf-8"},
};

// Searches the embedded files for an exact name; a name not found yields an empty view, which is
// passed on as the file's bytes.
std::string_view FileBytes(std::string_view name) {
  for (const WebFile& file : WebFiles()) {
    if (file.name == name) return file.bytes;
  }
  return {};
}

}  // namespace

std::string WebPageResponse(const HttpRequestHead& head) {
  if (head.Method() != "GET") return HttpErrorResponse(405, {}, "Allow: GET\r\n");
  for (const Served& served : kServed) {
    if (head.Path() == served.path) {
      return HttpResourceResponse(served.contentType, FileBytes(served.file));
    }
  }
  return HttpErrorResponse(404);
}

}  // namespace nb
