#pragma once
// The chat page's files (web/), put into the program at build time by
// cmake/EmbedFiles.cmake, so the relay serves them without any file on disk.

#include <span>
#include <string_view>

namespace nb {

struct WebFile {
  std::string_view name;  // "index.html", "chat.js", ...
  std::string_view bytes;
};

// Every embedded file. Any thread.
std::span<const WebFile> WebFiles() noexcept;

}  // namespace nb
