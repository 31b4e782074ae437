#pragma once
// A mutex for tasks: waiting for it suspends the task instead of blocking a
// worker thread, and waiters get it one at a time in the order they asked.
//
//   auto hold = co_await mutex.lock();   // released when `hold` goes
//
// The wait may race another operation with Asio's awaitable operators: when
// the race is lost the waiter leaves the queue and its Hold owns nothing.

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace moraven::app {

class AsyncMutex {
 public:
  class Hold {
   public:
    Hold() = default;
    explicit Hold(AsyncMutex* owner) : owner_(owner) {}
    Hold(Hold&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Hold& operator=(Hold&& other) noexcept {
      if (this != &other) {
        if (owner_ != nullptr) owner_->unlock();
        owner_ = std::exchange(other.owner_, nullptr);
      }
      return *this;
    }
    ~Hold() {
      if (owner_ != nullptr) owner_->unlock();
    }
    // False only for the Hold of a wait that was cancelled.
    [[nodiscard]] bool owns() const { return owner_ != nullptr; }

   private:
    AsyncMutex* owner_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  [[nodiscard]] asio::awaitable<Hold> lock() {
    const bool granted = co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
        [this](auto handler) { enqueue(std::move(handler)); }, asio::use_awaitable);
    co_return Hold(granted ? this : nullptr);
  }

  // Whether some task holds it now.
  [[nodiscard]] bool held() const {
    std::lock_guard guard(mutex_);
    return held_;
  }

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void resume(bool granted) = 0;
    std::uint64_t number = 0;
  };
  template <class Handler>
  struct WaiterOf final : Waiter {
    explicit WaiterOf(Handler h) : handler(std::move(h)) {}
    void resume(bool granted) override {
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, [h = std::move(handler), granted]() mutable { std::move(h)(granted); });
    }
    Handler handler;
  };

  template <class Handler>
  void enqueue(Handler handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto waiter = std::make_unique<WaiterOf<Handler>>(std::move(handler));
    {
      std::lock_guard guard(mutex_);
      if (held_) {
        waiter->number = ++last_number_;
        // Found by its number, never by address: a waiter that already got
        // the mutex is no longer queued, and its cancellation finds nothing.
        if (slot.is_connected())
          slot.assign([this, number = waiter->number](asio::cancellation_type) { withdraw(number); });
        waiters_.push_back(std::move(waiter));
        return;
      }
      held_ = true;
    }
    waiter->resume(true);
  }

  void withdraw(std::uint64_t number) {
    std::unique_ptr<Waiter> withdrawn;
    {
      std::lock_guard guard(mutex_);
      const auto it = std::find_if(waiters_.begin(), waiters_.end(),
                                   [number](const auto& waiter) { return waiter->number == number; });
      if (it == waiters_.end()) return;
      withdrawn = std::move(*it);
      waiters_.erase(it);
    }
    withdrawn->resume(false);
  }

  void unlock() {
    std::unique_ptr<Waiter> next;
    {
      std::lock_guard guard(mutex_);
      if (waiters_.empty()) {
        held_ = false;
        return;
      }
      next = std::move(waiters_.front());
      waiters_.pop_front();
    }
    next->resume(true);
  }

  mutable std::mutex mutex_;
  bool held_ = false;
  std::uint64_t last_number_ = 0;
  std::deque<std::unique_ptr<Waiter>> waiters_;
};

}  // namespace moraven::app
