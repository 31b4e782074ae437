#include "app/wake_signal.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <optional>

namespace moraven::app {
namespace {

using namespace asio::experimental::awaitable_operators;

TEST(WakeSignal, a_firing_wakes_the_waiters_registered_before_it_and_not_one_registered_later) {
  asio::io_context io;
  WakeSignal signal;
  auto first = signal.subscribe();
  auto second = signal.subscribe();
  std::optional<bool> first_woken, second_woken;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { first_woken = co_await first->wait(); }, asio::detached);
  io.run_one();  // the first wait is in place before the firing
  signal.fire();
  auto later = signal.subscribe();
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { second_woken = co_await second->wait(); }, asio::detached);
  // The later waiter loses its race against a short timer: nothing woke it.
  std::optional<std::size_t> later_outcome;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer timer(io, std::chrono::milliseconds(50));
        auto outcome = co_await (later->wait() || timer.async_wait(asio::use_awaitable));
        later_outcome = outcome.index();
      },
      asio::detached);
  io.run();
  EXPECT_EQ(first_woken, true);
  EXPECT_EQ(second_woken, true);  // fired before it began to wait: it returns at once
  EXPECT_EQ(later_outcome, 1u);
  EXPECT_FALSE(later->fired());
  signal.fire();
  EXPECT_TRUE(later->fired());
}

}  // namespace
}  // namespace moraven::app
