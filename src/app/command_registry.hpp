#pragma once
// The command layer as every module sees it. Each module's commands.cpp
// registers the wrappers of its own commands here:
//
//   namespace moraven::bank {
//   void register_commands(app::CommandRegistry& registry) {
//     // A synchronous command: runs on the calling thread, answers at once.
//     registry.sync("fints_bank", [](app::Call& call) -> app::Reply {
//       auto code = TRY(call.arg<std::string>("bankCode"));
//       return app::Reply::json(records::write_json(bank_directory_lookup(code)));
//     });
//     // A task whose whole body is database or file work: runs on the blocking pool.
//     registry.blocking("bank_overview", [](app::Call& call) -> app::Reply {
//       auto storage = TRY(call.state<storage::Storage>("storage"));
//       return app::Reply::from(bank_overview(*storage));   // Result<T> of a record
//     });
//     // A task that waits for the network and hands its file work to the pool.
//     registry.task("fetch_bank_lines", [](app::Call call) -> asio::awaitable<app::Reply> {
//       auto request = call.arg<FetchRequest>("request");
//       if (!request) co_return app::Reply::failure(request.error());
//       auto lines = co_await fetch(*request);                       // network, in the task
//       co_return co_await app::run_blocking(call, [&] { return store(lines); });
//     });
//   }
//   }  // namespace moraven::bank
//
// Arguments are read in the order the command declares its parameters, and
// the first failure is the answer (TRY does exactly that in a body that
// returns Reply). Bodies live in their module; a wrapper only reads the
// call, takes states and hands over.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "app/command_table.hpp"
#include "core/result.hpp"
#include "records/json.hpp"

namespace moraven::app {

class Application;

// --- Requests and replies.

// The body of a call as the window shell hands it over: the JSON text of the
// argument object, or the raw bytes of a file payload.
struct JsonBody {
  std::string text;
};
struct RawBody {
  std::vector<std::uint8_t> bytes;
};
using RequestBody = std::variant<JsonBody, RawBody>;

// One answer: the JSON text of the result, the bytes of a binary result
// (a file's content, handed to the page as it is), or the failure text
// (already translated where the program produced it).
class Reply {
 public:
  // The answer of a command without a result: null.
  Reply() : Reply(true, "null") {}
  // A failure converts implicitly, so TRY works in bodies that return Reply.
  Reply(std::unexpected<std::string> failure) : ok_(false), text_(std::move(failure.error())) {}

  static Reply json(std::string json_text) { return Reply(true, std::move(json_text)); }
  static Reply null() { return Reply(true, "null"); }
  // A binary result: the bytes, not JSON.
  static Reply bytes(std::string content) {
    Reply reply(true, std::move(content));
    reply.binary_ = true;
    return reply;
  }
  static Reply failure(std::string text) { return Reply(false, std::move(text)); }
  // The JSON form of any value the JSON engine writes (records, texts, numbers, lists).
  template <class T>
  static Reply value(const T& v) {
    return json(records::write_json(v));
  }
  // A body's result: its value's JSON form, or its failure text unchanged.
  template <class T>
  static Reply from(const Result<T>& result) {
    if (!result) return failure(result.error());
    if constexpr (std::is_void_v<T>) {
      return null();
    } else {
      return value(*result);
    }
  }

  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] bool binary() const { return binary_; }
  // The JSON text of a success (the bytes of a binary one); the failure text of a failure.
  [[nodiscard]] const std::string& text() const { return text_; }
  // The reply as the page receives it: the JSON of a success (the bytes of a
  // binary one), or the failure text as a JSON string. A success hands over
  // its text rather than copying it, as a snapshot reply runs to megabytes.
  [[nodiscard]] std::string wire_json() &&;

  friend bool operator==(const Reply&, const Reply&) = default;

 private:
  Reply(bool ok, std::string text) : ok_(ok), text_(std::move(text)) {}
  bool ok_;
  bool binary_ = false;
  std::string text_;
};

// --- Shared states: one object of each type, registered at start-up and
// taken by commands by parameter name (`storage`, `incoming`, `cloud`, ...).

class States {
 public:
  template <class T>
  void put(std::shared_ptr<T> state) {
    put_erased(typeid(T), std::static_pointer_cast<void>(std::move(state)));
  }
  // The registered state of type T, or null when there is none.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> get() const {
    return std::static_pointer_cast<T>(get_erased(typeid(T)));
  }

 private:
  void put_erased(std::type_index type, std::shared_ptr<void> state);
  std::shared_ptr<void> get_erased(std::type_index type) const;

  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// --- Progress channels: the page passes a channel object as the argument
// `onProgress`; the command sends its progress messages (JSON values) through it.

class ProgressChannel {
 public:
  using Sink = std::function<void(std::string_view message_json)>;
  ProgressChannel() = default;
  explicit ProgressChannel(Sink sink) : sink_(std::make_shared<Sink>(std::move(sink))) {}
  // Sends one message (the JSON text of a value); does nothing on an empty channel.
  void send(std::string_view message_json) const {
    if (sink_ && *sink_) (*sink_)(message_json);
  }
  template <class T>
  void send_value(const T& message) const {
    send(records::write_json(message));
  }

 private:
  std::shared_ptr<Sink> sink_;
};

// Makes a channel from the argument's JSON value; the window shell and
// moraven-invoke each give their own. A failure is the decoder message.
using ChannelFactory = std::function<Result<ProgressChannel>(const records::Value& argument)>;

// Events from the backend to the page ("journal-changed", "incoming-files",
// ...): the name and the JSON text of the payload.
using EventSink = std::function<void(std::string_view event, std::string_view payload_json)>;

// --- One call of a command, as its wrapper sees it. Cheap to copy: a task
// takes its own copy.

// What a call brings: its body, and for a JSON body the parsed argument
// object or the parser's failure text (answered when an argument is read).
struct CallInput {
  explicit CallInput(RequestBody request_body);
  RequestBody body;
  std::optional<records::Value> args;
  std::string args_failure;
};

class Call {
 public:
  Call(const CommandInfo& command, Application& app, std::shared_ptr<const CallInput> input);

  [[nodiscard]] std::string_view command() const { return command_->name; }
  [[nodiscard]] Application& app() const { return *app_; }

  // A JSON argument. T = std::optional<X> may be absent or null (it is then
  // empty); any other T must be present. Failures carry the dispatcher's texts:
  //   "invalid args `{key}` for command `{name}`: command {name} missing required key {key}"
  //   "invalid args `{key}` for command `{name}`: " + the decoder's message
  //   "invalid args `{key}` for command `{name}`: command {name} expected a value for key {key}
  //    but the IPC call used a bytes payload"
  template <class T>
  [[nodiscard]] Result<T> arg(std::string_view key) const;

  // A shared state by the command's parameter name; fails with a text naming
  // the parameter and the command when start-up did not register it.
  template <class T>
  [[nodiscard]] Result<std::shared_ptr<T>> state(std::string_view parameter) const {
    if (auto found = states().get<T>()) return found;
    return fail(missing_state_text(parameter));
  }

  // The progress channel the page passed under `key` (normally "onProgress").
  [[nodiscard]] Result<ProgressChannel> channel(std::string_view key) const;

  // The request body as it came (for the commands that carry a file payload).
  [[nodiscard]] const RequestBody& body() const { return input_->body; }
  [[nodiscard]] const CallInput& input() const { return *input_; }

 private:
  const States& states() const;
  std::string missing_state_text(std::string_view parameter) const;
  // Null with the failure text set when the call has no JSON arguments.
  const records::Value* argument_object(std::string_view key, std::string& failure) const;

  const CommandInfo* command_;
  Application* app_;
  std::shared_ptr<const CallInput> input_;
};

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <class T>
Result<T> Call::arg(std::string_view key) const {
  std::string failure;
  const records::Value* args = argument_object(key, failure);
  if (args == nullptr) return fail(std::move(failure));
  if constexpr (detail::is_optional<T>::value) {
    return records::read_optional_argument<typename T::value_type>(*args, command(), key);
  } else {
    return records::read_argument<T>(*args, command(), key);
  }
}

// --- Registration.

using SyncBody = std::function<Reply(Call&)>;
using BlockingBody = std::function<Reply(Call&)>;
using TaskBody = std::function<asio::awaitable<Reply>(Call)>;

struct Registered {
  const CommandInfo* command = nullptr;
  SyncBody sync;  // set for synchronous commands
  TaskBody task;  // set for tasks
};

// The bodies registered for the names of the fixed table. Registering a name
// outside the table, with the other kind, or twice is a programming error and
// ends the program at start-up with a message.
class CommandRegistry {
 public:
  CommandRegistry();

  // A synchronous command: decodes and runs on the calling thread.
  void sync(std::string_view name, SyncBody body);
  // A task: runs on the asynchronous runtime; network work waits in it, file
  // and database work goes through run_blocking.
  void task(std::string_view name, TaskBody body);
  // A task whose whole body is blocking work (the usual case): the body runs
  // on the blocking pool under run_blocking's guard.
  void blocking(std::string_view name, BlockingBody body);

  // The registration of an exact name, or null when the name is unknown or
  // has no body yet.
  [[nodiscard]] const Registered* find(std::string_view name) const;
  [[nodiscard]] std::size_t size() const;

 private:
  Registered& slot(std::string_view name, CommandKind kind);
  std::vector<Registered> slots_;  // one per table entry, in table order
};

// --- Blocking work.

namespace detail {
// Runs `job` on the blocking pool; resumes the calling task afterwards. True
// when the job returned normally, false when it ended abnormally.
asio::awaitable<bool> run_on_blocking_pool(Application& app, std::function<void()> job);
std::string operation_aborted();
// SQLite's full-disk phrase in a failure text becomes the "storage full" message.
std::string mend_storage_full(std::string_view text);

template <class R>
void mend_failure(R& result) {
  if constexpr (std::is_same_v<R, Reply>) {
    if (!result.ok()) result = Reply::failure(mend_storage_full(result.text()));
  } else {
    if (!result) result = R(fail(mend_storage_full(result.error())));
  }
}

template <class R>
R aborted_result() {
  if constexpr (std::is_same_v<R, Reply>) {
    return Reply::failure(operation_aborted());
  } else {
    return R(fail(operation_aborted()));
  }
}
}  // namespace detail

// Runs a command's database or file work on the blocking pool and waits for
// it without holding a thread of the runtime. `work` returns Reply, Status or
// a Result<T>; that comes back unchanged when it ends normally. An exception
// or any other abnormal end answers the text of "core-storage.operationAborted".
// A failure text that names a full disk or database becomes the text of
// "core-storage.storageFull".
template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> run_blocking(const Call& call, Work work) {
  using R = std::invoke_result_t<Work&>;
  std::optional<R> out;
  bool normal = co_await detail::run_on_blocking_pool(call.app(), [&] { out.emplace(work()); });
  if (!normal || !out) co_return detail::aborted_result<R>();
  detail::mend_failure(*out);
  co_return std::move(*out);
}

}  // namespace moraven::app
