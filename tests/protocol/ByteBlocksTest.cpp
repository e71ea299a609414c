// Batches laid into shared blocks come back byte for byte, and the runs of
// consecutive batches join in an outbox: a peer far behind holds one entry
// per block, however many short batches it has yet to take.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/ByteBlocks.h"
#include "protocol/Outbox.h"

namespace nb {
namespace {

std::string Joined(const std::vector<SharedBytes>& runs) {
  std::string bytes;
  for (const SharedBytes& run : runs) bytes.append(run.View());
  return bytes;
}

TEST(ByteBlocks, BatchesComeBackWholeAcrossBlockEnds) {
  ByteBlocks blocks;
  // Sizes that fill a block exactly, straddle its end, and outgrow a block.
  const std::size_t sizes[] = {10,  ByteBlocks::kBlockSize - 10, 5000, ByteBlocks::kBlockSize - 100,
                               300, 3 * ByteBlocks::kBlockSize,  1};
  char fill = 'a';
  for (std::size_t size : sizes) {
    const std::string batch(size, fill++);
    const std::vector<SharedBytes> runs = blocks.Append(batch);
    EXPECT_EQ(Joined(runs), batch) << size;
    EXPECT_LE(runs.size(), 2u) << size;
  }
}

TEST(ByteBlocks, ShortBatchesQueuedForALaggingPeerCostOneEntryPerBlock) {
  ByteBlocks blocks;
  Outbox outbox;
  const auto now = Outbox::Clock::now();
  const std::string line = "alice: hello\r\n";
  std::size_t bytes = 0;
  // About 2 MiB of short lines, each its own batch, none sent.
  while (bytes < 2 << 20) {
    for (const SharedBytes& run : blocks.Append(line)) outbox.Append(run, now);
    bytes += line.size();
  }
  EXPECT_EQ(outbox.Bytes(), bytes);
  EXPECT_LE(outbox.Entries(), bytes / ByteBlocks::kBlockSize + 2);
  // What the limit is held against stays close to the bytes themselves.
  EXPECT_LE(outbox.Cost(), bytes + bytes / 100);
}

}  // namespace
}  // namespace nb
