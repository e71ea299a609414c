#pragma once
// Post-to-receipt latencies in nanoseconds, in log-linear buckets (64 per
// power of two, under 2% error), so a reader records millions of them
// without allocating. One per reader thread; merged at the end.

#include <array>
#include <cstdint>

namespace fanout {

class LatencyHistogram {
 public:
  // Owning thread only.
  void Record(std::uint64_t ns) {
    ++counts_[Bucket(ns)];
    ++count_;
    if (ns > max_) max_ = ns;
  }

  // After the owning threads have ended.
  void Merge(const LatencyHistogram& other);
  std::uint64_t Count() const { return count_; }
  std::uint64_t Max() const { return max_; }
  // Upper end of the bucket that holds the p-quantile (0 < p <= 1).
  std::uint64_t Quantile(double p) const;

 private:
  static constexpr unsigned kSubBits = 6;
  static constexpr std::uint64_t kSub = 1u << kSubBits;
  static constexpr std::size_t kBuckets = kSub + (64 - kSubBits) * kSub;

  static std::size_t Bucket(std::uint64_t ns);
  static std::uint64_t BucketTop(std::size_t bucket);

  std::array<std::uint64_t, kBuckets> counts_{};
  std::uint64_t count_ = 0;
  std::uint64_t max_ = 0;
};

}  // namespace fanout
