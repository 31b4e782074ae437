/*
 * Carries command calls from the page to the dispatcher and turns events and progress messages
 * into JSON deliveries for one sink. The constructor hooks the bridge into the application; call()
 * then notes the channels named in the arguments, dispatches the command and, on its reply, ends
 * those channels before it gives the answer. One lock guards the map of channels, and each channel
 * has its own for its numbering, so a delivery on one channel does not hold up another.
 */
#include "platform/shell/bridge.hpp"

#include <vector>

#include "app/dispatcher.hpp"
#include "records/json_value.hpp"

namespace moraven::platform::shell {

namespace {

std::string json_string(std::string_view text) {
  std::string out;
  records::append_value(out, records::Value(text));
  return out;
}

// The channel ids among the top-level arguments of a JSON call.
std::vector<std::int64_t> channel_ids(const app::RequestBody& body) {
  // A body that is not a JSON object yields no ids, so finishing that call ends no channel.
  std::vector<std::int64_t> ids;
  const auto* json = std::get_if<app::JsonBody>(&body);
  if (json == nullptr) return ids;
  records::Value args;
  std::string error;
  if (!records::parse_json_to(json->text, args, error) || !args.is_object()) return ids;
  for (const auto& member : args.as_object()) {
    const auto* id = member.value.find("__channel");
    if (id != nullptr && id->kind() == records::Value::Kind::unsigned_integer)
      ids.push_back(static_cast<std::int64_t>(id->as_unsigned()));
  }
  return ids;
}

}  // namespace

std::string event_delivery(std::string_view event, std::string_view payload_json) {
  std::string out = "{\"event\":" + json_string(event) + ",\"payload\":";
  // The payload is inserted unescaped, so it must already be JSON; an empty one becomes null.
  out.append(payload_json.empty() ? std::string_view("null") : payload_json);
  out.push_back('}');
  return out;
}

// Both callbacks capture `this`, so the bridge must stay alive for as long as the application can
// call them.
CommandBridge::CommandBridge(app::Application& app, DeliverySink deliveries)
    : app_(app), deliveries_(std::move(deliveries)) {
  app_.set_event_sink(
      [this](std::string_view event, std::string_view payload) { deliver(event_delivery(event, payload)); });
  app_.set_channel_factory([this](const records::Value& argument) -> Result<app::ProgressChannel> {
    const auto* id = argument.find("__channel");
    if (id == nullptr || id->kind() != records::Value::Kind::unsigned_integer)
      return fail("a progress channel is passed as {\"__channel\": ID}");
    auto state = channel(static_cast<std::int64_t>(id->as_unsigned()));
    // The shared pointer keeps the channel's state valid after end_channel has removed it from the
    // map.
    return app::ProgressChannel([this, state](std::string_view message) { send_message(*state, message); });
  });
}

void CommandBridge::deliver(std::string delivery_json) const {
  if (deliveries_) deliveries_(std::move(delivery_json));
}

std::shared_ptr<CommandBridge::Channel> CommandBridge::channel(std::int64_t id) {
  std::lock_guard lock(mutex_);
  auto& slot = channels_[id];
  if (!slot) {
    slot = std::make_shared<Channel>();
    slot->id = id;
  }
  return slot;
}

void CommandBridge::send_message(Channel& channel, std::string_view message_json) const {
  // The index and the delivery are made under the channel's lock, so the
  // page sees the messages in the order the command sent them.
  std::lock_guard lock(channel.mutex);
  // A message that comes after the end is dropped, so the end stays the channel's last delivery.
  if (channel.ended) return;
  std::string out = "{\"channel\":" + std::to_string(channel.id) +
                    ",\"index\":" + std::to_string(channel.next_index++) + ",\"message\":";
  out.append(message_json);
  out.push_back('}');
  deliver(std::move(out));
}

void CommandBridge::end_channel(std::int64_t id) {
  std::shared_ptr<Channel> state;
  {
    std::lock_guard lock(mutex_);
    auto found = channels_.find(id);
    if (found == channels_.end()) {
      // The command never opened this channel, so a fresh state gives the page an end with index
      // 0.
      state = std::make_shared<Channel>();
      state->id = id;
    } else {
      state = found->second;
      // With the entry gone, a later call can use the same id again and starts at index 0.
      channels_.erase(found);
    }
  }
  std::lock_guard lock(state->mutex);
  if (state->ended) return;
  state->ended = true;
  deliver("{\"channel\":" + std::to_string(id) + ",\"index\":" + std::to_string(state->next_index++) +
          ",\"end\":true}");
}

void CommandBridge::call(std::string name, app::RequestBody body, AnswerSink answer) {
  // The ids must be read before the body is moved into the invocation.
  auto ids = channel_ids(body);
  auto finish = [this, ids, answer = std::move(answer)](app::Reply reply) {
    for (auto id : ids) end_channel(id);
    // Status and type are taken from the reply before wire_json() consumes it.
    const int status = reply.ok() ? 200 : 400;
    const std::string_view type = reply.binary() ? binary_content_type : json_content_type;
    answer(CallAnswer{status, std::move(reply).wire_json(), type});
  };
  // Shared, because both the invocation's callback and the not_handled branch below need it.
  auto shared_finish = std::make_shared<decltype(finish)>(std::move(finish));
  std::string command = name;
  auto dispatched = app::dispatch_command(
      app_, app::Invocation{std::move(name), std::move(body),
                            [shared_finish](app::Reply reply) { (*shared_finish)(std::move(reply)); }});
  switch (dispatched) {
    case app::Dispatch::handled:
      return;
    case app::Dispatch::not_handled:
      (*shared_finish)(app::Reply::failure(app::command_not_found(command)));
      return;
  }
}

}  // namespace moraven::platform::shell
