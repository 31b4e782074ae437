#pragma once
// The application handle that every command can reach (`call.app()`): the
// shared states, the registered commands, the asynchronous runtime with its
// two pools, and the ways out to the page (events, progress channels).

#include <asio/any_io_executor.hpp>
#include <atomic>
#include <memory>
#include <string_view>

#include "app/command_registry.hpp"

namespace moraven::app {

struct RuntimeOptions {
  // Threads of the asynchronous runtime that run command tasks; 0 takes the
  // number of processors (at least 2).
  unsigned task_threads = 0;
  // Threads of the pool for blocking work (database, files, ERiC).
  unsigned blocking_threads = 32;
};

class Application {
 public:
  explicit Application(RuntimeOptions options = {});
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  States& states() { return states_; }
  const States& states() const { return states_; }
  CommandRegistry& commands() { return commands_; }
  const CommandRegistry& commands() const { return commands_; }

  // Events to the page. Without a sink they are dropped.
  void set_event_sink(EventSink sink);
  void emit(std::string_view event, std::string_view payload_json = "null") const;

  // How the page's channel arguments become progress channels. Without a
  // factory every channel argument fails to read.
  void set_channel_factory(ChannelFactory factory);
  Result<ProgressChannel> make_channel(const records::Value& argument) const;

  asio::any_io_executor task_executor();
  asio::any_io_executor blocking_executor();

  // Waits until every task and every blocking job has ended, then stops the
  // pools. Later tasks are not run.
  void shutdown();
  // True once shutdown has begun: work that never ends by itself (the
  // journal watcher) checks it and stops.
  [[nodiscard]] bool stopping() const { return stopping_.load(); }

 private:
  struct Runtime;
  States states_;
  CommandRegistry commands_;
  EventSink events_;
  ChannelFactory channels_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace moraven::app
