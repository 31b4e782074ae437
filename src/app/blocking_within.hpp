#pragma once
// Blocking work that a task waits for only so long. When the time is up the
// task goes on without the answer; the work, which cannot be stopped from
// outside, runs to its end and its answer is dropped. Work that must not
// make a lasting change after that asks the gate first: once the gate lets
// it commit, the task waits for its answer whatever the time.

#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "app/application.hpp"
#include "app/command_registry.hpp"

namespace moraven::app {

class CommitGate;
namespace detail {
template <class R>
struct WithinState;
template <class R, class Handler>
void wait_within(std::shared_ptr<WithinState<R>> state, Handler handler);
}  // namespace detail

class CommitGate {
 public:
  // False once the waiting task has given up: then change nothing.
  [[nodiscard]] bool commit() {
    std::lock_guard hold(mutex_);
    if (abandoned_) return false;
    committing_ = true;
    return true;
  }

 private:
  template <class R, class Handler>
  friend void detail::wait_within(std::shared_ptr<detail::WithinState<R>> state, Handler handler);
  template <class W>
  friend asio::awaitable<std::optional<std::invoke_result_t<W&, CommitGate&>>> run_blocking_within(
      const Call&, std::chrono::milliseconds, W);
  std::mutex mutex_;
  bool abandoned_ = false;
  bool committing_ = false;
};

namespace detail {

template <class R>
struct WithinState {
  explicit WithinState(asio::any_io_executor executor) : timer(std::move(executor)) {}
  CommitGate gate;
  asio::steady_timer timer;
  std::optional<R> out;
  bool done = false;
};

// Waits for the end or the timer, in handlers only: the answer, or none
// when the time ran out before the work was let commit.
template <class R, class Handler>
void wait_within(std::shared_ptr<WithinState<R>> state, Handler handler) {
  const auto answer = [](Handler& h, std::optional<R> out) {
    auto executor = asio::get_associated_executor(h);
    asio::post(executor, [h = std::move(h), out = std::move(out)]() mutable { h(std::move(out)); });
  };
  std::unique_lock hold(state->gate.mutex_);
  if (state->done) {
    auto out = std::move(state->out);
    hold.unlock();
    answer(handler, std::move(out));
    return;
  }
  state->timer.async_wait([state, handler = std::move(handler), answer](const asio::error_code&) mutable {
    std::unique_lock hold(state->gate.mutex_);
    if (state->done) {
      auto out = std::move(state->out);
      hold.unlock();
      answer(handler, std::move(out));
      return;
    }
    if (!state->gate.committing_) {
      state->gate.abandoned_ = true;
      hold.unlock();
      answer(handler, std::nullopt);
      return;
    }
    state->timer.expires_after(std::chrono::hours(24));
    hold.unlock();
    wait_within(state, std::move(handler));
  });
}

}  // namespace detail

template <class Work>
asio::awaitable<std::optional<std::invoke_result_t<Work&, CommitGate&>>> run_blocking_within(
    const Call& call, std::chrono::milliseconds limit, Work work) {
  using R = std::invoke_result_t<Work&, CommitGate&>;
  auto state = std::make_shared<detail::WithinState<R>>(co_await asio::this_coro::executor);
  state->timer.expires_after(limit);
  asio::post(call.app().blocking_executor(), [state, work = std::move(work)]() mutable {
    std::optional<R> result;
    try {
      result.emplace(work(state->gate));
    } catch (...) {
      result.emplace(detail::aborted_result<R>());
    }
    std::lock_guard hold(state->gate.mutex_);
    state->out = std::move(result);
    state->done = true;
    state->timer.cancel();
  });
  // Named first: a temporary lambda inside the co_await expression would be
  // destroyed twice by this compiler.
  const auto start_wait = [state](auto handler) { detail::wait_within<R>(state, std::move(handler)); };
  auto answer = co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<R>)>(
      start_wait, asio::use_awaitable);
  co_return answer;
}

}  // namespace moraven::app
