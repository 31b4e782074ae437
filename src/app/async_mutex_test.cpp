/*
 * Checks the task mutex with coroutines on one io_context, run by the test's own thread, so plain
 * counters and vectors need no lock. Each test spawns its tasks first, and nothing proceeds until
 * run(), which returns once all have ended. Timers keep the mutex held across a suspension, so
 * later tasks really queue.
 */
#include "app/async_mutex.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <string>
#include <vector>

namespace moraven::app {
namespace {

TEST(AsyncMutex, WaitersGetTheMutexOneAtATimeInTheOrderTheyAsked) {
  asio::io_context context;
  AsyncMutex mutex;
  std::vector<int> order;
  int inside = 0;
  int most_inside = 0;
  for (int i = 0; i < 4; ++i) {
    asio::co_spawn(context, [&, i]() -> asio::awaitable<void> {
      auto hold = co_await mutex.lock();
      ++inside;
      most_inside = std::max(most_inside, inside);
      order.push_back(i);
      // Suspends while holding the mutex; without this pause each task would finish before the
      // next asked, and neither the queue nor most_inside would be tested.
      asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
      co_await pause.async_wait(asio::use_awaitable);
      --inside;
    }, asio::detached);
  }
  context.run();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(most_inside, 1);
  EXPECT_FALSE(mutex.held());
}

TEST(AsyncMutex, AWaitThatLosesARaceLeavesTheQueueAndTheNextWaiterGetsTheMutex) {
  using namespace asio::experimental::awaitable_operators;
  asio::io_context context;
  AsyncMutex mutex;
  std::vector<std::string> events;
  asio::co_spawn(context, [&]() -> asio::awaitable<void> {
    auto hold = co_await mutex.lock();
    // Must outlast the 10 ms of the impatient task, so that its wait ends in the queue and not
    // with the mutex.
    asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(60));
    co_await pause.async_wait(asio::use_awaitable);
    // Recorded before hold is destroyed at the end of the body, hence ahead of "patient held".
    events.push_back("first released");
  }, asio::detached);
  asio::co_spawn(context, [&]() -> asio::awaitable<void> {
    asio::steady_timer give_up(co_await asio::this_coro::executor, std::chrono::milliseconds(10));
    auto outcome = co_await (mutex.lock() || give_up.async_wait(asio::use_awaitable));
    // Index 1 is the timer, the second operand of the race.
    events.push_back(outcome.index() == 1 ? "impatient gave up" : "impatient held");
  }, asio::detached);
  asio::co_spawn(context, [&]() -> asio::awaitable<void> {
    auto hold = co_await mutex.lock();
    events.push_back(hold.owns() ? "patient held" : "patient without");
  }, asio::detached);
  context.run();
  EXPECT_EQ(events, (std::vector<std::string>{"impatient gave up", "first released", "patient held"}));
  EXPECT_FALSE(mutex.held());
}

}  // namespace
}  // namespace moraven::app
