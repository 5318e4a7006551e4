/*
 * Reads live histograms and derives figures from their snapshots. Values copies the atomic
 * counters into a HistogramValues, and Count, Quantile and Minus then work only on that copy.
 */
#include "figures/histogram.h"

#include <algorithm>
#include <stdexcept>

namespace vorn::figures {

std::uint64_t HistogramValues::Count() const {
  std::uint64_t n = 0;
  for (std::uint64_t c : counts) n += c;
  return n;
}

double HistogramValues::Quantile(double q) const {
  const std::uint64_t total = Count();
  if (total == 0 || bounds.empty()) return 0;
  // The rank counts observations: q=0.5 over 10 observations means the 5th.
  const double rank = std::clamp(q, 0.0, 1.0) * static_cast<double>(total);
  double below = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double here = static_cast<double>(counts[i]);
    // Empty buckets are skipped, so even q=0 lands in the first bucket that holds something.
    if (here > 0 && below + here >= rank) {
      if (i == bounds.size()) return bounds.back();
      const double lower = i == 0 ? 0 : bounds[i - 1];
      return lower + (bounds[i] - lower) * ((rank - below) / here);
    }
    below += here;
  }
  return bounds.back();
}

HistogramValues HistogramValues::Minus(const HistogramValues& older) const {
  HistogramValues out = *this;
  for (std::size_t i = 0; i < out.counts.size() && i < older.counts.size(); ++i) {
    // A count below the older one gives 0 rather than wrapping around.
    out.counts[i] = out.counts[i] >= older.counts[i] ? out.counts[i] - older.counts[i] : 0;
  }
  out.sum = sum - older.sum;
  return out;
}

Histogram::Histogram(Bounds bounds) : bounds_(bounds) {
  // counts_ has room for kMaxBounds+1 buckets, so more bounds are refused here.
  if (bounds.size() > kMaxBounds) throw std::invalid_argument("histogram: too many bounds");
}

HistogramValues Histogram::Values() const {
  HistogramValues v;
  v.bounds = bounds_;
  // One more slot than bounds, for the +Inf bucket.
  v.counts.resize(bounds_.size() + 1);
  for (std::size_t i = 0; i < v.counts.size(); ++i) v.counts[i] = counts_[i].load(std::memory_order_relaxed);
  v.sum = sum_.load(std::memory_order_relaxed);
  return v;
}

}  // namespace vorn::figures
