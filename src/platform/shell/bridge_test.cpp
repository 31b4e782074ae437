/*
 * Runs the bridge against a real application with two small commands and compares answers and
 * recorded deliveries as exact JSON. The fixture's call() blocks until the answer is there, so a
 * test can read the deliveries right after it returns. One mutex covers both answer and
 * deliveries, because a task reports from a runtime thread.
 */
#include "platform/shell/bridge.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace moraven::platform::shell {
namespace {

// A backend with one synchronous command and one task that both report progress.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<app::Application>(app::RuntimeOptions{2, 2});
    app->commands().sync("take_incoming_paths", [](app::Call& call) -> app::Reply {
      call.app().emit("incoming-files");
      return app::Reply::value(std::vector<std::string>{"/a.pdf"});
    });
    app->commands().task("sync_folder_vault", [](app::Call call) -> asio::awaitable<app::Reply> {
      auto channel = call.channel("onProgress");
      if (!channel) co_return app::Reply::failure(channel.error());
      channel->send("1");
      channel->send("2");
      co_return app::Reply::failure("Ordner fehlt");
    });
    bridge = std::make_unique<CommandBridge>(*app, [this](std::string delivery) {
      std::lock_guard lock(mutex);
      deliveries.push_back(std::move(delivery));
    });
  }
  // Shuts the application down while the bridge still exists. Members are destroyed in reverse
  // order, so the bridge, which the application's callbacks point to, goes before `app`.
  void TearDown() override { app->shutdown(); }

  CallAnswer call(std::string name, std::string args) {
    std::optional<CallAnswer> answer;
    std::condition_variable done;
    bridge->call(std::move(name), app::JsonBody{std::move(args)}, [&](CallAnswer result) {
      std::lock_guard lock(mutex);
      answer = std::move(result);
      // Notifying under the lock keeps `done` alive: call() cannot return and destroy it until the
      // lock is free.
      done.notify_one();
    });
    // Locked only after the call, since a synchronous command runs the callback on this thread,
    // where it takes the same mutex.
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return answer.has_value(); });
    return *answer;
  }

  std::unique_ptr<app::Application> app;
  std::unique_ptr<CommandBridge> bridge;
  std::mutex mutex;
  std::vector<std::string> deliveries;
};

TEST_F(BridgeTest, answers_a_command_and_delivers_its_events) {
  auto answer = call("take_incoming_paths", "{}");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "[\"/a.pdf\"]");
  EXPECT_EQ(deliveries, std::vector<std::string>{"{\"event\":\"incoming-files\",\"payload\":null}"});
}

TEST_F(BridgeTest, numbers_progress_messages_and_ends_the_channel_before_the_answer) {
  auto answer = call("sync_folder_vault", "{\"onProgress\":{\"__channel\":3}}");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, "\"Ordner fehlt\"");
  // The two messages take indexes 0 and 1, so the end takes 2, even though the command fails.
  EXPECT_EQ(deliveries, (std::vector<std::string>{"{\"channel\":3,\"index\":0,\"message\":1}",
                                                  "{\"channel\":3,\"index\":1,\"message\":2}",
                                                  "{\"channel\":3,\"index\":2,\"end\":true}"}));
}

TEST_F(BridgeTest, a_channel_argument_of_another_shape_fails_the_call) {
  // 7 carries no "__channel", so the factory refuses it and there is no channel to end.
  auto answer = call("sync_folder_vault", "{\"onProgress\":7}");
  EXPECT_EQ(answer.status, 400);
  EXPECT_TRUE(deliveries.empty());
}

TEST_F(BridgeTest, unknown_commands_answer_the_not_found_text) {
  auto answer = call("no_such_command", "{}");
  EXPECT_EQ(answer.status, 400);
  // A failure is sent as a JSON string, hence the inner quotes.
  EXPECT_EQ(answer.body, "\"Command no_such_command not found\"");
}

}  // namespace
}  // namespace moraven::platform::shell
