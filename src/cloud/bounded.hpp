#pragma once
// Transfers of one sync pass side by side: each piece of work runs on a
// thread of its own, at most `limit` at once, and their results are taken
// in the order of the work, a finished piece waiting for the ones before it.

#include <cstddef>
#include <deque>
#include <future>

#include "core/result.hpp"

namespace moraven::cloud {

// work(i) for every i below `count`; take(i, result) in index order. The
// first failure (of work, or of take) stops it: nothing new starts, the
// pieces still running are waited for and their results dropped.
template <class T, class Work, class Take>
[[nodiscard]] Status run_in_order(std::size_t count, std::size_t limit, Work work, Take take) {
  std::deque<std::future<Result<T>>> running;
  std::size_t next = 0;
  for (std::size_t done = 0; done < count; ++done) {
    while (next < count && running.size() < limit) running.push_back(std::async(std::launch::async, work, next++));
    Result<T> result = running.front().get();
    running.pop_front();
    if (!result) return fail(result.error());
    TRY(take(done, std::move(*result)));
  }
  return {};
}

}  // namespace moraven::cloud
