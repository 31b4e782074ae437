#pragma once
// A mutex for tasks: waiting for it suspends the task instead of blocking a
// worker thread, and waiters get it one at a time in the order they asked.
//
//   auto hold = co_await mutex.lock();   // released when `hold` goes

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace moraven::app {

class AsyncMutex {
 public:
  class Hold {
   public:
    explicit Hold(AsyncMutex* owner) : owner_(owner) {}
    Hold(Hold&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Hold& operator=(Hold&&) = delete;
    ~Hold() {
      if (owner_ != nullptr) owner_->unlock();
    }

   private:
    AsyncMutex* owner_;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  [[nodiscard]] asio::awaitable<Hold> lock() {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto handler) { enqueue(std::move(handler)); }, asio::use_awaitable);
    co_return Hold(this);
  }

  // Whether some task holds it now.
  [[nodiscard]] bool held() const {
    std::lock_guard guard(mutex_);
    return held_;
  }

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void resume() = 0;
  };
  template <class Handler>
  struct WaiterOf final : Waiter {
    explicit WaiterOf(Handler h) : handler(std::move(h)) {}
    void resume() override {
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, std::move(handler));
    }
    Handler handler;
  };

  template <class Handler>
  void enqueue(Handler handler) {
    auto waiter = std::make_unique<WaiterOf<Handler>>(std::move(handler));
    {
      std::lock_guard guard(mutex_);
      if (held_) {
        waiters_.push_back(std::move(waiter));
        return;
      }
      held_ = true;
    }
    waiter->resume();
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
    next->resume();
  }

  mutable std::mutex mutex_;
  bool held_ = false;
  std::deque<std::unique_ptr<Waiter>> waiters_;
};

}  // namespace moraven::app
