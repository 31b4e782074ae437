/*
 * Carries a command from registration to its answer. Registration checks each name against the
 * fixed table and stores its body in that entry's slot; blocking bodies are wrapped as tasks, so
 * callers meet just two kinds. A call parses its body once, and the argument readers report any
 * parse failure later. Shared states are guarded by a lock, but the registry's slots are not, so
 * registration must be over before other threads look commands up.
 */
#include "app/command_registry.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/application.hpp"
#include "app/messages.hpp"
#include "database/query.hpp"

namespace moraven::app {

// --- Reply

std::string Reply::wire_json() && {
  // A success is already JSON or raw bytes and leaves as it is; a failure is plain text and still
  // needs quoting and escaping.
  if (ok_) return std::move(text_);
  return records::write_json(text_);
}

// --- States

void States::put_erased(std::type_index type, std::shared_ptr<void> state) {
  std::unique_lock lock(mutex_);
  // A second state of the same type replaces the first; tasks that already took the old one keep
  // it alive through their pointer.
  states_[type] = std::move(state);
}

std::shared_ptr<void> States::get_erased(std::type_index type) const {
  std::shared_lock lock(mutex_);
  auto found = states_.find(type);
  return found == states_.end() ? nullptr : found->second;
}

// --- Call

CallInput::CallInput(RequestBody request_body) : body(std::move(request_body)) {
  if (const auto* json = std::get_if<JsonBody>(&body)) {
    auto parsed = records::parse_json(json->text);
    if (parsed) {
      args = std::move(*parsed);
    } else {
      // Kept rather than reported, so a command that reads no arguments still runs when its JSON
      // is malformed.
      args_failure = std::move(parsed.error());
    }
  }
}

Call::Call(const CommandInfo& command, Application& app, std::shared_ptr<const CallInput> input)
    : command_(&command), app_(&app), input_(std::move(input)) {}

const States& Call::states() const { return app_->states(); }

std::string Call::missing_state_text(std::string_view parameter) const {
  return fmt::format("state `{}` of command `{}` is not registered", parameter, command());
}

const records::Value* Call::argument_object(std::string_view key, std::string& failure) const {
  // Tested before args, which is empty for a raw body too, but with no parser text to show.
  if (std::holds_alternative<RawBody>(input_->body)) {
    failure = records::invalid_args_text(command(), key, records::bytes_payload_text(command(), key));
    return nullptr;
  }
  if (!input_->args) {
    failure = records::invalid_args_text(command(), key, input_->args_failure);
    return nullptr;
  }
  // Points into the shared input, so it stays valid while a copy of this call exists.
  return &*input_->args;
}

Result<ProgressChannel> Call::channel(std::string_view key) const {
  std::string failure;
  const records::Value* args = argument_object(key, failure);
  if (args == nullptr) return fail(std::move(failure));
  const records::Value* value = args->find(key);
  if (value == nullptr)
    return fail(records::invalid_args_text(command(), key, records::missing_key_text(command(), key)));
  auto made = app_->make_channel(*value);
  if (!made) return fail(records::invalid_args_text(command(), key, made.error()));
  return made;
}

// --- CommandRegistry

namespace {

[[noreturn]] void refuse_registration(std::string_view name, std::string_view why) {
  std::fprintf(stderr, "moraven: cannot register command \"%.*s\": %.*s\n", static_cast<int>(name.size()),
               name.data(), static_cast<int>(why.size()), why.data());
  std::abort();
}

// Both parameters are taken by value: they live in the coroutine's frame, so the lambda's
// references hold until the blocking job has ended.
asio::awaitable<Reply> run_blocking_body(BlockingBody body, Call call) {
  co_return co_await run_blocking(call, [&] { return body(call); });
}

}  // namespace

// Sized once and never grown, so the pointers that find() gives out stay valid as long as the
// registry.
CommandRegistry::CommandRegistry() : slots_(command_count) {}

Registered& CommandRegistry::slot(std::string_view name, CommandKind kind) {
  const CommandInfo* info = find_command(name);
  if (info == nullptr) refuse_registration(name, "the name is not in the command table");
  if (info->kind != kind)
    refuse_registration(name, info->kind == CommandKind::sync ? "the table lists it as synchronous"
                                                              : "the table lists it as a task");
  Registered& slot = slots_[info->index];
  if (slot.command != nullptr) refuse_registration(name, "it is registered already");
  slot.command = info;
  return slot;
}

void CommandRegistry::sync(std::string_view name, SyncBody body) {
  if (!body) refuse_registration(name, "no body");
  slot(name, CommandKind::sync).sync = std::move(body);
}

void CommandRegistry::task(std::string_view name, TaskBody body) {
  if (!body) refuse_registration(name, "no body");
  slot(name, CommandKind::task).task = std::move(body);
}

void CommandRegistry::blocking(std::string_view name, BlockingBody body) {
  if (!body) refuse_registration(name, "no body");
  slot(name, CommandKind::task).task = [body = std::move(body)](Call call) {
    // The body is copied for each call, since the stored function must serve later calls as well.
    return run_blocking_body(body, std::move(call));
  };
}

const Registered* CommandRegistry::find(std::string_view name) const {
  const CommandInfo* info = find_command(name);
  if (info == nullptr) return nullptr;
  const Registered& slot = slots_[info->index];
  // A table entry without a body looks the same to the caller as an unknown name.
  return slot.command == nullptr ? nullptr : &slot;
}

std::size_t CommandRegistry::size() const {
  std::size_t n = 0;
  for (const auto& s : slots_) n += s.command != nullptr ? 1 : 0;
  return n;
}

// --- Blocking work

namespace detail {

std::string operation_aborted() { return operation_aborted_text(); }

std::string mend_storage_full(std::string_view text) { return database::replace_disk_full_text(text); }

}  // namespace detail

}  // namespace moraven::app
