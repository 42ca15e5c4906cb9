// The cases of a sweep process, made in case order for its threads, and the threads that take them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cli/sweep_identity.h"
#include "scenario/sweep_plan.h"

namespace cli {

// A process's cases (case i to rank i mod K; every case for the check), made
// in case order for the threads as they ask: the random draws of a case
// follow from every case before it, so one generator walks them all.
class CaseFeed {
 public:
  // With `digest`, the values of every case handed out are added to it, in case order.
  CaseFeed(const scenario::SweepPlan& plan, std::size_t rank, std::size_t count, Digest* digest = nullptr);

  struct Case {
    std::size_t index;
    std::vector<scenario::SweepValue> values;
  };
  // The next case of the share before case `end`; nullopt when none is left.
  std::optional<Case> Take(std::size_t end);
  // The number of the case Take() looks at next.
  std::size_t next();

 private:
  std::mutex lock_;
  scenario::CaseGenerator cases_;
  std::size_t rank_, count_;
  Digest* digest_;
};

// `threads` threads taking the cases of `feed` before `end` in turn, each
// handed to `body`, until none is left or `stop` is set; a case taken is
// always finished. The first exception of a body (or of making its case)
// sets `stop` and is returned. Meanwhile the calling thread calls
// `tick(pool)` every 100 ms, while the threads can still be signalled.
template <typename Body, typename Tick>
std::exception_ptr OnThreads(CaseFeed& feed, std::size_t end, int threads, std::atomic<bool>& stop, Body body,
                             Tick tick) {
  std::mutex lock;
  std::condition_variable changed;
  int running = threads;
  std::exception_ptr failure;
  const auto work = [&] {
    while (!stop.load()) {
      try {
        std::optional<CaseFeed::Case> next = feed.Take(end);
        if (!next) break;
        body(next->index, next->values);
      } catch (...) {
        const std::lock_guard guard(lock);
        if (!failure) failure = std::current_exception();
        stop = true;
        break;
      }
    }
    const std::lock_guard guard(lock);
    --running;
    changed.notify_one();
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  {
    std::unique_lock guard(lock);
    while (running > 0) {
      changed.wait_for(guard, std::chrono::milliseconds(100));
      guard.unlock();
      tick(pool);
      guard.lock();
    }
  }
  for (std::thread& thread : pool) thread.join();
  return failure;
}

}  // namespace cli
