#include "browser_sign_in/cancel_signal.hpp"

#include <algorithm>

namespace moraven::browser_sign_in {

std::shared_ptr<CancelWaiter> CancelSignal::subscribe() {
  auto waiter = std::make_shared<CancelWaiter>();
  std::lock_guard guard(mutex_);
  std::erase_if(waiters_, [](const auto& weak) { return weak.expired(); });
  waiters_.push_back(waiter);
  return waiter;
}

void CancelSignal::fire() {
  std::vector<std::weak_ptr<CancelWaiter>> woken;
  {
    std::lock_guard guard(mutex_);
    woken.swap(waiters_);
  }
  for (const auto& weak : woken)
    if (auto waiter = weak.lock()) waiter->finish(true);
}

CancelSignal& browser_sign_in_cancel() {
  static CancelSignal signal;
  return signal;
}

}  // namespace moraven::browser_sign_in
