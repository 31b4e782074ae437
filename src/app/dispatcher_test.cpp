/*
 * Checks the command table, the dispatch of calls and the form of their answers against a real
 * Application. Each fixture test starts with the bodies from register_commands and an
 * incoming-files queue, and may add its own bodies under names the table already holds. Calls go
 * through invoke_command, or through dispatch_command where a test must act before the answer
 * arrives. Many expectations are exact answer texts, so a changed wording shows up here.
 */
#include "app/dispatcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/incoming_files.hpp"
#include "app/messages.hpp"
#include "app/payload.hpp"
#include "i18n/language.hpp"
#include "i18n/translate.hpp"

namespace moraven::app {
// Repeats the signature of the definition in commands.cpp. It has to stand outside the anonymous
// namespace below, where it would declare a different function that has no definition.
void register_commands(CommandRegistry& registry);
}

namespace moraven::app {
namespace {

using ::testing::HasSubstr;

// GoogleTest builds a new fixture for each test, so registered bodies do not carry over. Several
// tests can thus register save_receipt, although a repeat within one registry ends the program.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() : app(RuntimeOptions{2, 2}) {
    register_commands(app.commands());
    // take_incoming_paths looks this state up when it is called; without it the answer would be
    // the failure for a state that is not registered.
    app.states().put(std::make_shared<IncomingFiles>());
  }
  ~DispatcherTest() override { i18n::reset_interface_language(); }

  // Waits for the answer, also for a task, so a test can read what the body wrote as soon as this
  // returns.
  Reply call(std::string name, std::string_view args = "{}") {
    return invoke_command(app, std::move(name), args);
  }
  Reply call_raw(std::string name, std::vector<std::uint8_t> bytes) {
    return invoke_command(app, std::move(name), RequestBody{RawBody{std::move(bytes)}});
  }

  Application app;
};

Reply ok(std::string json) { return Reply::json(std::move(json)); }
Reply failed(std::string text) { return Reply::failure(std::move(text)); }

TEST(CommandTable, holds_204_names_of_which_20_are_synchronous) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 204u);
  std::size_t sync = 0;
  // The reference matters: the address of the entry is compared with the pointer from
  // find_command, and a copy would have another address.
  for (const auto& entry : table) {
    sync += entry.kind == CommandKind::sync ? 1 : 0;
    EXPECT_EQ(find_command(entry.name), &entry) << entry.name;
  }
  EXPECT_EQ(sync, 20u);
  EXPECT_EQ(find_command("app_language")->kind, CommandKind::sync);
  EXPECT_EQ(find_command("save_receipt")->kind, CommandKind::task);
}

// Covers changed case, a space at either end, a shorter name, a longer name and the empty name.
// The search finds a neighbouring entry for each, which the final comparison must turn down.
TEST(CommandTable, matches_names_byte_for_byte_over_their_whole_length) {
  for (std::string_view name :
       {"Save_receipt", "save_receipt ", " save_receipt", "save", "save_receipts", "", "SAVE_RECEIPT"})
    EXPECT_EQ(find_command(name), nullptr) << name;
  // The 13 counts the twelve characters and the zero byte after them. Without it the view would
  // end before the zero byte and the name would match.
  EXPECT_EQ(find_command(std::string_view("save_receipt\0", 13)), nullptr);
  EXPECT_NE(find_command("save_receipt"), nullptr);
}

TEST_F(DispatcherTest, answers_not_found_for_names_that_do_not_match_exactly) {
  app.commands().blocking("save_receipt", [](Call&) { return Reply::null(); });
  EXPECT_EQ(call("save_receipt"), Reply::null());
  for (std::string name : {"Save_receipt", "save_receipt ", "save"})
    EXPECT_EQ(call(name), failed("Command " + name + " not found"));
}

// The name bootstrap stands in the table, but register_commands gives it no body. dispatch_command
// then leaves the channel alone, while invoke_command turns the same case into the not-found
// failure.
TEST_F(DispatcherTest, leaves_a_name_of_the_table_without_body_unhandled) {
  bool replied = false;
  auto handled =
      dispatch_command(app, Invocation{"bootstrap", JsonBody{"{}"}, [&](Reply) { replied = true; }});
  EXPECT_EQ(handled, Dispatch::not_handled);
  EXPECT_FALSE(replied);
  EXPECT_EQ(call("bootstrap"), failed("Command bootstrap not found"));
  EXPECT_EQ(command_not_found("x y"), "Command x y not found");
}

TEST_F(DispatcherTest, answers_the_fixed_capabilities_of_the_desktop) {
  EXPECT_EQ(call("native_ocr_capability"), ok("false"));
  EXPECT_EQ(call("system_share_capability"), ok("false"));
  EXPECT_EQ(call("take_incoming_documents"), ok("[]"));
  EXPECT_EQ(call("icloud_capability"),
            ok(R"({"supported":false,"displayName":"iCloud Drive","containerName":"Moraven"})"));
}

TEST_F(DispatcherTest, hands_out_the_queued_paths_once) {
  // The first path is there twice: the answer keeps its first place and drops the repeat. The
  // second call shows that taking the paths empties the queue.
  std::vector<std::string> paths = {"/b/a.pdf", "/b/c.xml", "/b/a.pdf"};
  queue_incoming_files(*app.states().get<IncomingFiles>(), paths);
  EXPECT_EQ(call("take_incoming_paths"), ok(R"(["/b/a.pdf","/b/c.xml"])"));
  EXPECT_EQ(call("take_incoming_paths"), ok("[]"));
}

TEST_F(DispatcherTest, accepts_any_theme_texts_and_answers_null) {
  EXPECT_EQ(call("set_app_theme", R"({"theme":"dark","background":"#000"})"), Reply::null());
  EXPECT_EQ(call("set_app_theme", R"({"theme":"","background":"anything at all","extra":1})"), Reply::null());
}

// The body reads theme before background and returns at the first failure, so an object with just
// a background of 5 is answered with the missing theme, not with the wrong type. An array in place
// of the argument object counts as lacking the key.
TEST_F(DispatcherTest, reads_arguments_in_declared_order_and_answers_the_first_failure) {
  struct Case {
    std::string_view args;
    std::string answer;
  };
  const Case cases[] = {
      {"{}",
       "invalid args `theme` for command `set_app_theme`: command set_app_theme missing required key theme"},
      {R"({"background":5})",
       "invalid args `theme` for command `set_app_theme`: command set_app_theme missing required key theme"},
      {R"({"theme":"dark"})",
       "invalid args `background` for command `set_app_theme`: command set_app_theme missing required key "
       "background"},
      {R"({"theme":5,"background":"x"})",
       "invalid args `theme` for command `set_app_theme`: invalid type: integer `5`, expected a string"},
      {R"({"theme":null,"background":"x"})",
       "invalid args `theme` for command `set_app_theme`: invalid type: null, expected a string"},
      {R"({"theme":"dark","background":[1]})",
       "invalid args `background` for command `set_app_theme`: invalid type: sequence, expected a string"},
      {"[]",
       "invalid args `theme` for command `set_app_theme`: command set_app_theme missing required key theme"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("set_app_theme", c.args), failed(c.answer)) << c.args;
}

// Three bytes are within the size limit, so the call reaches the body and fails when the body asks
// for its first key.
TEST_F(DispatcherTest, refuses_a_json_argument_from_a_call_that_sent_bytes) {
  EXPECT_EQ(
      call_raw("set_app_theme", {1, 2, 3}),
      failed(
          "invalid args `theme` for command `set_app_theme`: command set_app_theme expected a value for key "
          "theme but the IPC call used a bytes payload"));
}

TEST_F(DispatcherTest, answers_argument_text_that_is_no_json_when_an_argument_is_read) {
  // The text breaks off after the colon, so parsing fails. What follows the prefix is left open in
  // the comparison.
  auto reply = call("set_app_theme", R"({"theme":)");
  ASSERT_FALSE(reply.ok());
  EXPECT_THAT(reply.text(), ::testing::StartsWith("invalid args `theme` for command `set_app_theme`: "));
  // A command without arguments does not read them.
  EXPECT_EQ(call("native_ocr_capability", "not json"), ok("false"));
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(DispatcherTest, holds_argument_json_to_the_depth_limit_of_all_json_text) {
  // The argument object is the first level: 127 arrays inside it make 128.
  auto at_limit = call("set_app_theme", R"({"background":"x","theme":)" + nested_arrays(127) + "}");
  EXPECT_EQ(
      at_limit,
      failed("invalid args `theme` for command `set_app_theme`: invalid type: sequence, expected a string"));
  // With the argument object this makes 129 levels, and the parse itself fails. At 128 it
  // succeeds, and what is refused is the type of theme.
  auto beyond = call("set_app_theme", R"({"background":"x","theme":)" + nested_arrays(128) + "}");
  ASSERT_FALSE(beyond.ok());
  EXPECT_THAT(beyond.text(), HasSubstr("recursion limit exceeded"));
  EXPECT_THAT(beyond.text(), ::testing::StartsWith("invalid args `theme` for command `set_app_theme`: "));
}

// The cap is inclusive: a body of exactly max_raw_body_bytes runs, and one byte more is refused
// before the command starts, so ran stays at 1.
TEST_F(DispatcherTest, refuses_request_bodies_over_the_cap_before_reading_them) {
  int ran = 0;
  app.commands().blocking("import_receipt_archive", [&](Call&) {
    ++ran;
    return Reply::null();
  });
  EXPECT_EQ(call_raw("import_receipt_archive", std::vector<std::uint8_t>(max_raw_body_bytes)), Reply::null());
  EXPECT_EQ(call_raw("import_receipt_archive", std::vector<std::uint8_t>(max_raw_body_bytes + 1)),
            failed(ipc_incomplete_text()));
  EXPECT_EQ(ran, 1);
  std::string large(max_json_body_bytes + 1, ' ');
  // Braces at both ends with spaces between them are valid JSON, so the refusal comes from the
  // length; once parsed, the object would be answered with the missing theme.
  large.front() = '{';
  large.back() = '}';
  EXPECT_EQ(call("set_app_theme", large), failed(ipc_incomplete_text()));
}

// A task body starts on a runtime thread and run_blocking moves its work to yet another one, so
// the ids of caller, task and blocking work must differ pairwise.
TEST_F(DispatcherTest, runs_synchronous_commands_on_the_calling_thread_and_tasks_elsewhere) {
  std::thread::id sync_thread, task_thread, blocking_thread;
  app.commands().sync("app_language", [&](Call&) {
    sync_thread = std::this_thread::get_id();
    return Reply::null();
  });
  app.commands().task("check_app_update", [&](Call call) -> asio::awaitable<Reply> {
    task_thread = std::this_thread::get_id();
    co_return co_await run_blocking(call, [&] {
      blocking_thread = std::this_thread::get_id();
      return Reply::json("1");
    });
  });
  EXPECT_EQ(call("app_language"), Reply::null());
  EXPECT_EQ(sync_thread, std::this_thread::get_id());
  EXPECT_EQ(call("check_app_update"), ok("1"));
  EXPECT_NE(task_thread, std::this_thread::get_id());
  EXPECT_NE(blocking_thread, task_thread);
  EXPECT_NE(blocking_thread, std::this_thread::get_id());
}

TEST_F(DispatcherTest, returns_from_a_task_dispatch_before_the_task_answers) {
  // Holds the body back until the test has seen that no answer is there yet. It must be set before
  // the final get, which would otherwise wait for a body that keeps spinning.
  std::atomic<bool> release{false};
  app.commands().blocking("update_status", [&](Call&) {
    while (!release) std::this_thread::yield();
    return Reply::json("2");
  });
  std::promise<Reply> answer;
  auto handled = dispatch_command(
      app, Invocation{"update_status", JsonBody{"{}"}, [&](Reply r) { answer.set_value(std::move(r)); }});
  EXPECT_EQ(handled, Dispatch::handled);
  auto future = answer.get_future();
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  release = true;
  EXPECT_EQ(future.get(), ok("2"));
}

TEST_F(DispatcherTest,
       turns_a_fatal_error_in_blocking_work_into_the_aborted_text_and_serves_the_next_command) {
  // Fixes the language, because the English wording is checked below.
  i18n::set_interface_language(i18n::Language::en);
  app.commands().blocking("save_receipt", [](Call&) -> Reply { throw std::runtime_error("boom"); });
  app.commands().task("delete_receipt", [](Call call) -> asio::awaitable<Reply> {
    // The thrown int is no std::exception, yet it comes back as a failed Status with the aborted
    // text, which the task passes on.
    Status status = co_await run_blocking(call, []() -> Status { throw 7; });
    co_return status ? Reply::null() : Reply::failure(status.error());
  });
  app.commands().task("receipt_context", [](Call call) -> asio::awaitable<Reply> {
    // A failure that the work returns, rather than throws, keeps its own text.
    Result<int> value = co_await run_blocking(call, []() -> Result<int> { return fail("its own text"); });
    co_return Reply::from(value);
  });
  std::string aborted = i18n::translate("core-storage.operationAborted");
  EXPECT_THAT(aborted, HasSubstr("The operation ended unexpectedly"));
  EXPECT_EQ(call("save_receipt"), failed(aborted));
  EXPECT_EQ(call("delete_receipt"), failed(aborted));
  EXPECT_EQ(call("receipt_context"), failed("its own text"));
  EXPECT_EQ(call("native_ocr_capability"), ok("false"));
  EXPECT_EQ(call("set_app_theme", R"({"theme":"a","background":"b"})"), Reply::null());
}

TEST_F(DispatcherTest, names_a_full_disk_in_the_failure_of_blocking_work) {
  app.commands().blocking("save_receipt", [](Call&) {
    // The words about the full database or disk are replaced by the translated storage text, while
    // the part before them stays. The expectation uses the same translation, so it does not depend
    // on the language set.
    return Reply::failure("Speichern fehlgeschlagen: database or disk is full");
  });
  EXPECT_EQ(call("save_receipt"),
            failed("Speichern fehlgeschlagen: " + i18n::translate("core-storage.storageFull")));
}

TEST_F(DispatcherTest, answers_the_aborted_text_for_an_exception_in_a_synchronous_body) {
  app.commands().sync("app_language", [](Call&) -> Reply { throw std::logic_error("bug"); });
  EXPECT_EQ(call("app_language"), failed(operation_aborted_text()));
  EXPECT_EQ(call("native_ocr_capability"), ok("false"));
}

TEST_F(DispatcherTest, runs_many_tasks_at_the_same_time) {
  std::atomic<int> inside{0};
  std::atomic<bool> both{false};
  app.commands().blocking("bank_overview", [&](Call&) {
    ++inside;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (inside < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    if (inside >= 2) both = true;
    return Reply::null();
  });
  std::promise<Reply> first, second;
  // Uses dispatch_command because call would wait for the first answer before the second task
  // could start. Each call has its own promise, since a promise can be set once.
  dispatch_command(app, Invocation{"bank_overview", JsonBody{"{}"}, [&](Reply r) { first.set_value(r); }});
  dispatch_command(app, Invocation{"bank_overview", JsonBody{"{}"}, [&](Reply r) { second.set_value(r); }});
  first.get_future().get();
  second.get_future().get();
  EXPECT_TRUE(both);
}

struct Unregistered {};

TEST_F(DispatcherTest, names_the_parameter_and_the_command_of_a_state_that_is_not_registered) {
  app.commands().sync("report_app_view", [](Call& call) -> Reply {
    TRY(call.state<Unregistered>("crashes"));
    return Reply::null();
  });
  EXPECT_EQ(call("report_app_view"),
            failed("state `crashes` of command `report_app_view` is not registered"));
}

TEST_F(DispatcherTest, gives_a_command_the_progress_channel_the_page_passed) {
  std::vector<std::string> seen;
  std::mutex seen_mutex;
  // Receives the JSON value passed for the channel argument. This factory accepts null and refuses
  // all else, so both outcomes can be tried.
  app.set_channel_factory([&](const records::Value& argument) -> Result<ProgressChannel> {
    if (!argument.is_null()) return fail("expected a channel");
    return ProgressChannel([&](std::string_view message) {
      std::lock_guard lock(seen_mutex);
      seen.emplace_back(message);
    });
  });
  app.commands().task("sync_cloud_provider", [](Call call) -> asio::awaitable<Reply> {
    auto channel = call.channel("onProgress");
    if (!channel) co_return Reply::failure(channel.error());
    channel->send(R"({"step":1})");
    // send passes finished JSON on as it is, while send_value encodes its value, so this text
    // arrives in quotes.
    channel->send_value(std::string("two"));
    co_return Reply::null();
  });
  EXPECT_EQ(call("sync_cloud_provider", R"({"onProgress":null})"), Reply::null());
  EXPECT_THAT(seen, ::testing::ElementsAre(R"({"step":1})", R"("two")"));
  // A missing key is not treated as null, which the factory would accept. The value 3 below does
  // reach the factory, whose text then gets the usual prefix.
  EXPECT_EQ(
      call("sync_cloud_provider", "{}"),
      failed(
          "invalid args `onProgress` for command `sync_cloud_provider`: command sync_cloud_provider missing "
          "required key onProgress"));
  EXPECT_EQ(call("sync_cloud_provider", R"({"onProgress":3})"),
            failed("invalid args `onProgress` for command `sync_cloud_provider`: expected a channel"));
}

TEST_F(DispatcherTest, sends_events_through_the_sink) {
  std::vector<std::string> events;
  app.set_event_sink([&](std::string_view name, std::string_view payload) {
    events.push_back(std::string(name) + " " + std::string(payload));
  });
  app.commands().sync("report_app_session", [](Call& call) -> Reply {
    call.app().emit("journal-changed");
    return Reply::null();
  });
  EXPECT_EQ(call("report_app_session"), Reply::null());
  EXPECT_THAT(events, ::testing::ElementsAre("journal-changed null"));
}

// Absent and null both give an empty optional, while a value of the wrong type stays a failure and
// is not taken for an absent one.
TEST_F(DispatcherTest, reads_optional_arguments_as_empty_when_absent_or_null) {
  app.commands().sync("fints_bank", [](Call& call) -> Reply {
    auto code = TRY(call.arg<std::optional<std::string>>("bankCode"));
    return Reply::value(code.value_or("none"));
  });
  EXPECT_EQ(call("fints_bank", "{}"), ok(R"("none")"));
  EXPECT_EQ(call("fints_bank", R"({"bankCode":null})"), ok(R"("none")"));
  EXPECT_EQ(call("fints_bank", R"({"bankCode":"10020030"})"), ok(R"("10020030")"));
  EXPECT_EQ(
      call("fints_bank", R"({"bankCode":1})"),
      failed(
          "invalid args `bankCode` for command `fints_bank`: invalid type: integer `1`, expected a string"));
}

// A failure travels as a JSON string with its inner quotes escaped, a value as the JSON text it
// already is, and a default Reply as null.
TEST(ReplyTest, puts_a_failure_on_the_wire_as_a_json_string) {
  EXPECT_EQ(Reply::failure("a \"b\"").wire_json(), R"("a \"b\"")");
  EXPECT_EQ(Reply::json("[1]").wire_json(), "[1]");
  EXPECT_EQ(Reply().wire_json(), "null");
}

using RegistryDeathTest = DispatcherTest;

TEST_F(RegistryDeathTest, refuses_names_outside_the_table_the_wrong_kind_and_repeats) {
  // The fixture's runtime has threads, and a plain fork would copy just the calling one. This
  // style runs the test program anew for each death check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto body = [](Call&) { return Reply::null(); };
  // Each call must end the process with the quoted words on the error stream. The fixture has
  // registered native_ocr_capability, so the single call below is already a repeat.
  EXPECT_DEATH(app.commands().sync("no_such_command", body), "not in the command table");
  EXPECT_DEATH(app.commands().sync("save_receipt", body), "as a task");
  EXPECT_DEATH(app.commands().blocking("app_language", body), "as synchronous");
  EXPECT_DEATH(app.commands().sync("native_ocr_capability", body), "registered already");
}

}  // namespace
}  // namespace moraven::app
