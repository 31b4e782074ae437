/*
 * Keeps weak references to waiters under a mutex; firing swaps the whole list out first, so
 * waiters finish without the signal's lock held and each is woken once.
 */
#include "app/wake_signal.hpp"

#include <algorithm>

namespace moraven::app {

std::shared_ptr<WakeWaiter> WakeSignal::subscribe() {
  auto waiter = std::make_shared<WakeWaiter>();
  std::lock_guard guard(mutex_);
  std::erase_if(waiters_, [](const auto& weak) { return weak.expired(); });
  waiters_.push_back(waiter);
  return waiter;
}

void WakeSignal::fire() {
  std::vector<std::weak_ptr<WakeWaiter>> woken;
  {
    std::lock_guard guard(mutex_);
    woken.swap(waiters_);
  }
  for (const auto& weak : woken)
    if (auto waiter = weak.lock()) waiter->finish(true);
}

}  // namespace moraven::app
