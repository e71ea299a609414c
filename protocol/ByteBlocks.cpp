#include "protocol/ByteBlocks.h"

#include <algorithm>
#include <cstring>

namespace nb {

std::vector<SharedBytes> ByteBlocks::Append(std::string_view bytes) {
  std::vector<SharedBytes> runs;
  if (bytes.empty()) return runs;
  const std::size_t room = capacity_ - used_;
  if (room > 0 && room < bytes.size()) {
    // The rest of this block is filled first: a block left part empty would
    // be memory that every lagging peer keeps for nothing.
    runs.push_back(Put(bytes.substr(0, room)));
    bytes.remove_prefix(room);
  }
  if (capacity_ - used_ < bytes.size()) StartBlock(std::max(kBlockSize, bytes.size()));
  runs.push_back(Put(bytes));
  return runs;
}

SharedBytes ByteBlocks::Put(std::string_view bytes) {
  char* at = block_.get() + used_;
  std::memcpy(at, bytes.data(), bytes.size());
  used_ += bytes.size();
  return {block_, at, bytes.size()};
}

void ByteBlocks::StartBlock(std::size_t size) {
  // Not zeroed: only bytes written by Put are ever handed out.
  block_ = std::make_shared_for_overwrite<char[]>(size);
  capacity_ = size;
  used_ = 0;
}

}  // namespace nb
