/*
 * Writes each entry to out_, followed by CR LF, flushing after each one.
 */
#include "server/StreamView.h"

namespace nb {

void StreamView::AddToView(const std::string& entry) {
  std::fwrite(entry.data(), 1, entry.size(), out_);
  std::fwrite("\r\n", 1, 2, out_);
  std::fflush(out_);
}

}  // namespace nb
