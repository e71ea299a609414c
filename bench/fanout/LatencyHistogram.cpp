/*
 * Maps nanosecond values to log-linear bucket indices and back, and answers quantiles by walking
 * the cumulative bucket counts. Values under 64 get a bucket each; above that, each power of two
 * is split into 64 buckets keyed on the six bits just below the top bit.
 */
#include "fanout/LatencyHistogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace fanout {

std::size_t LatencyHistogram::Bucket(std::uint64_t ns) {
  if (ns < kSub) return static_cast<std::size_t>(ns);
  // For example, ns = 200: bit_width is 8, so shift = 8 - 1 - 6 = 1, sub = (200 >> 1) - 64 = 36,
  // and the bucket is 64 + 64 + 36 = 164. BucketTop(164) gives ((64 + 36 + 1) << 1) - 1 = 201, so
  // 200 and 201 share that bucket.
  const unsigned shift = static_cast<unsigned>(std::bit_width(ns)) - 1 - kSubBits;
  const std::uint64_t sub = (ns >> shift) - kSub;
  return static_cast<std::size_t>(kSub + shift * kSub + sub);
}

std::uint64_t LatencyHistogram::BucketTop(std::size_t bucket) {
  if (bucket < kSub) return bucket;
  const std::uint64_t shift = (bucket - kSub) / kSub;
  const std::uint64_t sub = (bucket - kSub) % kSub;
  return ((kSub + sub + 1) << shift) - 1;
}

void LatencyHistogram::Merge(const LatencyHistogram& other) {
  for (std::size_t i = 0; i < kBuckets; ++i) counts_[i] += other.counts_[i];
  count_ += other.count_;
  max_ = std::max(max_, other.max_);
}

std::uint64_t LatencyHistogram::Quantile(double p) const {
  if (count_ == 0) return 0;
  const double wanted = std::ceil(p * static_cast<double>(count_));
  const std::uint64_t rank = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(wanted));
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < kBuckets; ++i) {
    seen += counts_[i];
    // Capped by max_, so a quantile never reports more than the largest value actually recorded.
    if (seen >= rank) return std::min(BucketTop(i), max_);
  }
  return max_;
}

}  // namespace fanout
