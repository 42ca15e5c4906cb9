// Handing a sweep process's cases to its threads in case order.
#include "cli/sweep_feed.h"

namespace cli {

CaseFeed::CaseFeed(const scenario::SweepPlan& plan, std::size_t rank, std::size_t count, Digest* digest)
    : cases_(plan), rank_(rank), count_(count), digest_(digest) {}

std::optional<CaseFeed::Case> CaseFeed::Take(std::size_t end) {
  const std::lock_guard guard(lock_);
  while (cases_.index() < end) {
    const std::size_t index = cases_.index();
    std::vector<scenario::SweepValue> values = cases_.Next();
    // Cases of other ranks are still generated, then dropped: with rank 1 of 3 the threads get
    // cases 1, 4 and 7.
    if (index % count_ != rank_) continue;
    // Done under the lock, so the digest sees the values in case order whichever thread asks.
    if (digest_ != nullptr) {
      for (const scenario::SweepValue& value : values) digest_->Value(*value);
    }
    return Case{index, std::move(values)};
  }
  return std::nullopt;
}

std::size_t CaseFeed::next() {
  const std::lock_guard guard(lock_);
  return cases_.index();
}

}  // namespace cli
