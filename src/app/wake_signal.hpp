#pragma once
// A signal that wakes the waits registered on it: firing wakes every wait
// registered at that moment and leaves nothing behind, so a wait registered
// afterwards waits for the next firing.
//
//   auto waiter = signal.subscribe();                     // when the wait is set up
//   auto outcome = co_await (work() || waiter->wait());   // index 1: the signal fired
//
// `wait()` supports per-operation cancellation, so it may race any other
// operation with Asio's awaitable operators.

#include <asio/associated_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <vector>

namespace moraven::app {

class WakeWaiter : public std::enable_shared_from_this<WakeWaiter> {
 public:
  // Completes with true once the signal fired after this waiter was made
  // (at once when it already has), or with false when the wait itself is
  // cancelled (the other side of a race finished first).
  // Not a coroutine itself: the initiation owns the waiter until it starts.
  [[nodiscard]] asio::awaitable<bool> wait() {
    return asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
        [self = shared_from_this()](auto handler) { self->start(std::move(handler)); }, asio::use_awaitable);
  }

  [[nodiscard]] bool fired() const {
    std::lock_guard guard(mutex_);
    return fired_;
  }

 private:
  friend class WakeSignal;

  struct Pending {
    virtual ~Pending() = default;
    virtual void complete(bool fired) = 0;
  };
  template <class Handler>
  struct PendingOf final : Pending {
    explicit PendingOf(Handler h) : handler(std::move(h)) {}
    void complete(bool fired) override {
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, [h = std::move(handler), fired]() mutable { std::move(h)(fired); });
    }
    Handler handler;
  };

  template <class Handler>
  void start(Handler handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    std::unique_ptr<Pending> pending = std::make_unique<PendingOf<Handler>>(std::move(handler));
    {
      std::lock_guard guard(mutex_);
      if (!fired_) {
        pending_ = std::move(pending);
        if (slot.is_connected())
          slot.assign([weak = weak_from_this()](asio::cancellation_type) {
            if (auto self = weak.lock()) self->finish(false);
          });
        return;
      }
    }
    pending->complete(true);
  }

  void finish(bool fired) {
    std::unique_ptr<Pending> pending;
    {
      std::lock_guard guard(mutex_);
      if (fired) fired_ = true;
      pending = std::move(pending_);
    }
    if (pending) pending->complete(fired);
  }

  mutable std::mutex mutex_;
  bool fired_ = false;
  std::unique_ptr<Pending> pending_;
};

class WakeSignal {
 public:
  // A waiter that the next fire() wakes.
  [[nodiscard]] std::shared_ptr<WakeWaiter> subscribe();
  // Wakes every waiter subscribed before this call and forgets them.
  void fire();

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<WakeWaiter>> waiters_;
};

// Runs `work` on a strand of the current executor. Operations raced with the
// awaitable operators install and emit their cancellation handlers on the
// slots they share; on a pool of threads those may otherwise meet on two
// threads at once, and a cancellation slot is not safe for that.
template <class T>
asio::awaitable<T> on_own_strand(asio::awaitable<T> work) {
  const auto executor = co_await asio::this_coro::executor;
  co_return co_await asio::co_spawn(asio::make_strand(executor), std::move(work), asio::use_awaitable);
}

}  // namespace moraven::app
