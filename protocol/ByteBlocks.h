#pragma once
// Lays batches of bytes one after another into large shared blocks.
//
// Every peer of a relay gets the same batches in the same order, so the
// batches a lagging peer still has to take lie back to back in a few blocks:
// its outbox holds one run per block, and the peers behind share the blocks.
// What lagging peers cost thus follows the bytes they wait for, not the
// number of batches (a short line would otherwise cost a buffer of its own
// and an entry in every lagging outbox, several times its bytes).
//
// A block is only ever written past the bytes already handed out, so the
// threads that send the earlier bytes never meet the writes.
//
// Not thread-safe: one thread appends (the relay's writer).

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "protocol/SharedBytes.h"

namespace nb {

class ByteBlocks {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  // Copies bytes in after what came before and returns the runs that hold
  // them, in order: one, or two when the bytes begin in one block and end in
  // the next.
  std::vector<SharedBytes> Append(std::string_view bytes);

 private:
  SharedBytes Put(std::string_view bytes);
  void StartBlock(std::size_t size);

  std::shared_ptr<char[]> block_;  // the block being filled
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

}  // namespace nb
