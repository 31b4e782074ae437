#include "app/async_mutex.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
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

}  // namespace
}  // namespace moraven::app
