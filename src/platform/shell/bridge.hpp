#pragma once
// The page's side of the dispatcher, shared by the window and the developer
// host: command calls in, answers out, and every event and progress message
// to the page as one "delivery" (JSON) through one sink:
//   {"event": NAME, "payload": VALUE}
//   {"channel": ID, "index": N, "message": VALUE}
//   {"channel": ID, "index": N, "end": true}    after the call that opened it answered
// The page passes a progress channel as the argument value {"__channel": ID}.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "app/payload_bytes.hpp"

namespace moraven::platform::shell {

// No request body is read beyond the largest one the dispatcher accepts; a
// longer one answers the text of "core-storage.ipcIncomplete".
inline constexpr std::size_t max_request_body = app::max_json_body_bytes;

// A finished call: HTTP-like status (200 for a success, 400 for a failure),
// the body the page reads (the answer's JSON, the bytes of a binary answer,
// or the failure as a JSON string) and its content type.
inline constexpr std::string_view json_content_type = "application/json";
inline constexpr std::string_view binary_content_type = "application/octet-stream";
struct CallAnswer {
  int status = 200;
  std::string body;
  std::string_view content_type = json_content_type;
};
using AnswerSink = std::function<void(CallAnswer)>;
// Receives deliveries in the order they are made; may be called from any thread.
using DeliverySink = std::function<void(std::string delivery_json)>;

std::string event_delivery(std::string_view event, std::string_view payload_json);

class CommandBridge {
 public:
  // Installs itself as the application's event sink and channel factory.
  CommandBridge(app::Application& app, DeliverySink deliveries);
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  // A call of one of the program's commands (not a "plugin:" one). The
  // answer comes on the calling thread for a synchronous command and on a
  // runtime thread for a task.
  void call(std::string name, app::RequestBody body, AnswerSink answer);

  void deliver(std::string delivery_json) const;

 private:
  struct Channel {
    std::int64_t id = 0;
    std::mutex mutex;
    std::uint64_t next_index = 0;
    bool ended = false;
  };
  std::shared_ptr<Channel> channel(std::int64_t id);
  void send_message(Channel& channel, std::string_view message_json) const;
  void end_channel(std::int64_t id);

  app::Application& app_;
  DeliverySink deliveries_;
  std::mutex mutex_;
  std::map<std::int64_t, std::shared_ptr<Channel>> channels_;
};

}  // namespace moraven::platform::shell
