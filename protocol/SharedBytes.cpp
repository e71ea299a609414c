/*
 * Gives bytes storage of their own, so the run outlives the caller's buffer.
 */
#include "protocol/SharedBytes.h"

#include <string>

namespace nb {

SharedBytes SharedBytes::Copy(std::string_view bytes) {
  auto storage = std::make_shared<const std::string>(bytes);
  return {storage, storage->data(), storage->size()};
}

}  // namespace nb
