/*
 * Carries a call from its name to its answer: dispatch_command looks up the registered body,
 * checks the size of the request, then runs the body here or hands it to the task executor, and
 * the answer leaves through the reply channel. Exceptions from either kind of body become the
 * aborted text. invoke_command wraps this in a promise and blocks until the answer arrives.
 */
#include "app/dispatcher.hpp"

#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <exception>
#include <future>

#include "app/messages.hpp"
#include "app/payload.hpp"

namespace moraven::app {

namespace {

Reply run_sync(Application& app, const Registered& command, RequestBody body) {
  try {
    Call call(*command.command, app, std::make_shared<const CallInput>(std::move(body)));
    return command.sync(call);
  } catch (...) {
    return Reply::failure(operation_aborted_text());
  }
}

// Has no catch of its own: an exception leaves through the awaitable and reaches the completion
// handler given to co_spawn.
asio::awaitable<Reply> run_task(Application& app, const Registered* command, RequestBody body) {
  Call call(*command->command, app, std::make_shared<const CallInput>(std::move(body)));
  co_return co_await command->task(std::move(call));
}

}  // namespace

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

Dispatch dispatch_command(Application& app, Invocation invocation) {
  const Registered* command = app.commands().find(invocation.name);
  if (command == nullptr) return Dispatch::not_handled;
  // Comes after the lookup, so an oversized call of an unknown name is still not_handled.
  if (!request_body_within_limit(invocation.body)) {
    invocation.reply(Reply::failure(ipc_incomplete_text()));
    return Dispatch::handled;
  }
  if (command->command->kind == CommandKind::sync) {
    invocation.reply(run_sync(app, *command, std::move(invocation.body)));
    return Dispatch::handled;
  }
  asio::co_spawn(app.task_executor(), run_task(app, command, std::move(invocation.body)),
                 [reply = std::move(invocation.reply)](std::exception_ptr failure, Reply answer) {
                   reply(failure ? Reply::failure(operation_aborted_text()) : std::move(answer));
                 });
  return Dispatch::handled;
}

Reply invoke_command(Application& app, std::string name, RequestBody body) {
  // Must come first, because dispatch_command would leave the channel uncalled for such a name and
  // the wait below would not end.
  if (app.commands().find(name) == nullptr) return Reply::failure(command_not_found(name));
  std::promise<Reply> answer;
  auto future = answer.get_future();
  Invocation invocation{std::move(name), std::move(body),
                        [&answer](Reply reply) { answer.set_value(std::move(reply)); }};
  dispatch_command(app, std::move(invocation));
  return future.get();
}

Reply invoke_command(Application& app, std::string name, std::string_view args_json) {
  return invoke_command(app, std::move(name), RequestBody{JsonBody{std::string(args_json)}});
}

}  // namespace moraven::app
