/*
 * Tests the diagnostics commands through the dispatcher, with JSON arguments and replies as a
 * caller sees them. The fixture registers the commands and puts both states they need into an
 * application, backed by a temporary folder. One test runs without the states.
 */
#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "diagnostics/crash.hpp"
#include "diagnostics/log.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::diagnostics {
// Declared here by hand, so it must match the definition's signature and namespace.
void register_commands(app::CommandRegistry& registry);

namespace {

class DiagnosticsCommandsTest : public ::testing::Test {
 protected:
  DiagnosticsCommandsTest() : app(app::RuntimeOptions{1, 1}) {
    register_commands(app.commands());
    // The log is opened first, because crash tracking records what it finds into it.
    diagnostics = std::make_shared<Diagnostics>(open_diagnostics(dir.path()).value());
    app.states().put(diagnostics);
    app.states().put(std::make_shared<Crashes>(init_crash_tracking(dir / "diagnostics", *diagnostics)));
  }

  app::Reply call(std::string name, std::string_view args = "{}") {
    return app::invoke_command(app, std::move(name), args);
  }

  // Declared first and so destroyed last, after everything that works with files in it.
  testing::TempDir dir;
  app::Application app;
  std::shared_ptr<Diagnostics> diagnostics;
};

TEST_F(DiagnosticsCommandsTest, a_recorded_event_is_answered_and_listed_when_notable) {
  auto info = call("record_diagnostic_event", R"({"input":{"level":"info","area":"app","action":"x"}})");
  ASSERT_TRUE(info.ok()) << info.text();
  auto written = records::read_json<DiagnosticEvent>(info.text()).value();
  EXPECT_EQ(written.action, "x");
  // Optional fields that were not given are written as null, not left out.
  EXPECT_TRUE(info.text().ends_with(R"(,"provider":null,"operationId":null,"message":null})")) << info.text();

  auto notice =
      call("record_diagnostic_event",
           R"({"input":{"level":"success","area":"ui","action":"notice","message":"Gespeichert"}})");
  ASSERT_TRUE(notice.ok()) << notice.text();
  auto listed = call("diagnostic_events");
  ASSERT_TRUE(listed.ok());
  // Only the second event is listed: the plain info event was stored but is not notable.
  EXPECT_EQ(listed.text(), "[" + notice.text() + "]");
}

TEST_F(DiagnosticsCommandsTest, a_bad_input_is_refused_with_the_argument_named) {
  // Covers a missing input, an unknown level and an unknown extra field.
  for (std::string_view args : {R"({})", R"({"input":{"level":"loud","area":"a","action":"b"}})",
                                R"({"input":{"level":"info","area":"a","action":"b","extra":1}})"}) {
    auto reply = call("record_diagnostic_event", args);
    EXPECT_FALSE(reply.ok()) << args;
    EXPECT_TRUE(reply.text().starts_with("invalid args `input` for command `record_diagnostic_event`: "))
        << reply.text();
  }
  EXPECT_EQ(call("diagnostic_events").text(), "[]");
}

TEST_F(DiagnosticsCommandsTest, the_session_commands_answer_null_and_the_notice_is_taken_once) {
  EXPECT_EQ(call("report_app_view", R"({"view":"receipts"})"), app::Reply::null());
  EXPECT_EQ(call("report_app_session", R"({"change":"failed"})"), app::Reply::null());
  EXPECT_FALSE(call("report_app_session", R"({"change":"gone"})").ok());
  // The failure just reported is only in the marker file. The notice was fixed when tracking
  // started, and there was nothing to find then.
  EXPECT_EQ(call("take_crash_notice"), app::Reply::null());

  // The next start finds the interface failure.
  app.states().put(std::make_shared<Crashes>(init_crash_tracking(dir / "diagnostics", *diagnostics)));
  // Starting again on the same folder stands in for a restart. The first call takes the notice and
  // the next finds it gone.
  EXPECT_EQ(call("take_crash_notice"), app::Reply::json(R"("interface")"));
  EXPECT_EQ(call("take_crash_notice"), app::Reply::null());
}

// No state is put in, so the command must fail with an error that names it.
TEST(DiagnosticsCommandsWithoutStates, answer_that_the_state_is_missing) {
  app::Application app(app::RuntimeOptions{1, 1});
  register_commands(app.commands());
  auto reply = app::invoke_command(app, "diagnostic_events", "{}");
  EXPECT_FALSE(reply.ok());
  EXPECT_NE(reply.text().find("diagnostics"), std::string::npos) << reply.text();
}

}  // namespace
}  // namespace moraven::diagnostics
