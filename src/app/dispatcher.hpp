#pragma once
// `dispatch_command`: the one entry of every call from the page.

#include <functional>
#include <string>
#include <string_view>

#include "app/application.hpp"
#include "app/command_registry.hpp"

namespace moraven::app {

// Takes exactly one answer; called on the calling thread for a synchronous
// command and on a runtime thread when a task ends.
using ReplyChannel = std::function<void(Reply)>;

struct Invocation {
  std::string name;
  RequestBody body;
  ReplyChannel reply;
};

enum class Dispatch : std::uint8_t { handled, not_handled };

// Matches the name, then runs a synchronous command on the spot or starts a
// task and returns at once. An unknown or unregistered name is not handled
// and its reply channel is not called: the shell answers command_not_found.
Dispatch dispatch_command(Application& app, Invocation invocation);

// "Command {name} not found"
std::string command_not_found(std::string_view name);

// Dispatches and waits for the answer, giving the not-found text as a
// failure: the path of moraven-invoke, the tests and the benchmarks.
Reply invoke_command(Application& app, std::string name, RequestBody body);
Reply invoke_command(Application& app, std::string name, std::string_view args_json = "{}");

}  // namespace moraven::app
