/*
 * Runs the support commands through a real application object against a local HTTPS service, and
 * checks the report builder directly. The fixture puts the log, the workspace and the settings
 * into the application's states; the tests keep their own pointers to log and settings, so they
 * can add events or change the address between calls. A request test sets the service's reply
 * first, then invokes the command, then reads what was posted.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "database/schema.hpp"
#include "i18n/translate.hpp"
#include "support/report.hpp"
#include "support/request.hpp"
#include "testing/local_https.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::support {
// This declaration has to stay outside the unnamed namespace below. Inside it, it would name a
// different function local to this file, and the call in the fixture would have no definition to
// link to.
void register_commands(app::CommandRegistry& registry);
namespace {

// Members are destroyed in reverse order of declaration, after the destructor body has run.
// Shutting the application down there means it stops while the log, the settings, the local
// service and the workspace still exist.
struct SupportCommands : ::testing::Test {
  testing::TempWorkspace workspace;
  testing::LocalHttps service;
  std::unique_ptr<app::Application> app = std::make_unique<app::Application>();
  std::shared_ptr<diagnostics::Diagnostics> log;
  std::shared_ptr<SupportSettings> settings = std::make_shared<SupportSettings>();

  SupportCommands() {
    register_commands(app->commands());
    log = std::make_shared<diagnostics::Diagnostics>(
        diagnostics::open_diagnostics(workspace.home() / "config").value());
    app->states().put(log);
    app->states().put(workspace.shared());
    // The extra path shows that only scheme, host and port of the base address are used: the
    // requests below still arrive at /api/support.
    settings->base_address = service.base() + "/ignored/path";
    settings->trust_anchor = service.ca();
    app->states().put(settings);
  }
  ~SupportCommands() override { app->shutdown(); }
  app::Reply call(const std::string& name, const std::string& args = "{}") {
    return app::invoke_command(*app, name, args);
  }
};

// Records send0, send1 and send2 in that order, so the first recent event must be send2. The full
// report may carry the message texts; the online form must not contain the key at all, which is
// why its raw text is searched and not just the parsed record.
TEST_F(SupportCommands, the_report_keeps_messages_only_in_the_full_form_and_lists_the_newest_first) {
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(diagnostics::record_diagnostic(*log, diagnostics::DiagnosticLevel::error, "mail",
                                               "send" + std::to_string(i), {}, {},
                                               "kaputt " + std::to_string(i)));
  auto full = call("support_report");
  ASSERT_TRUE(full.ok()) << full.text();
  auto report = records::read_json<SupportReport>(full.text());
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->product, "Moraven");
  EXPECT_EQ(report->appVersion, "2.0.0 (106)");
  EXPECT_EQ(report->databaseSchema, database::kCurrentSchemaVersion);
  EXPECT_EQ(report->platform.os, "linux");
  EXPECT_FALSE(report->sync.connected);
  EXPECT_EQ(report->sync.provider, std::nullopt);
  EXPECT_EQ(report->ocr.offlineFallback, "tesseract-deu+eng");
  EXPECT_EQ(report->diagnostics.retainedEvents, 3u);
  ASSERT_EQ(report->diagnostics.recentEvents.size(), 3u);
  EXPECT_EQ(report->diagnostics.recentEvents[0].action, "send2");
  EXPECT_NE(full.text().find("\"message\""), std::string::npos);

  auto online = call("support_online_report");
  ASSERT_TRUE(online.ok()) << online.text();
  EXPECT_EQ(online.text().find("\"message\""), std::string::npos);
  EXPECT_TRUE(records::read_json<OnlineSupportReport>(online.text()));
  // Position 0 pins the member order of the online report as the command writes it, product first.
  // The request body sorts the same report differently, with appVersion first.
  EXPECT_EQ(online.text().find(R"({"product":"Moraven","appVersion":)"), 0u);
}

// A null location and provider mean not connected, even with 2 pending events. A location alone is
// named folderVault, and with both set the provider is reported, here webdav.
TEST(SupportReport, the_vault_provider_wins_over_a_folder_and_the_label_needs_a_text_build_number) {
  struct Case {
    const char* sync;
    bool connected;
    std::optional<std::string> provider;
  } cases[] = {
      {R"({"location":null,"provider":null,"pendingEvents":2,"conflicts":1})", false, std::nullopt},
      {R"({"location":"/v","provider":null,"pendingEvents":0,"conflicts":0})", true, "folderVault"},
      {R"({"location":"/v","provider":"webdav","pendingEvents":0,"conflicts":0})", true, "webdav"},
  };
  for (const auto& c : cases) {
    // Only the sync part differs between the cases; the counts around it are fixed, so 4 receipts
    // and 99 file bytes must come out each time.
    std::string overview = std::string(R"({"receiptCount":4,"settings":{"storageKind":"documents"},)") +
                           R"("storage":{"fileCount":3,"fileBytes":99,"writable":true},"sync":)" + c.sync +
                           "}";
    auto report = build_support_report(overview, {});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->sync.connected, c.connected) << c.sync;
    EXPECT_EQ(report->sync.provider, c.provider) << c.sync;
    EXPECT_EQ(report->data.receiptCount, 4u);
    EXPECT_EQ(report->data.originalBytes, 99u);
  }
  // The label falls back to the bare version when the build number is absent, when it is the
  // number 106 instead of a text, and when the configuration is not JSON.
  EXPECT_EQ(app_version_label(R"({"bundle":{"macOS":{}}})", "2.0.0"), "2.0.0");
  EXPECT_EQ(app_version_label(R"({"bundle":{"macOS":{"bundleVersion":106}}})", "2.0.0"), "2.0.0");
  EXPECT_EQ(app_version_label("x", "2.0.0"), "2.0.0");
}

// The ticket comes back with its braces, because the id is checked but not rewritten. The 201
// reply also shows that success is not limited to status 200.
TEST_F(SupportCommands, a_request_goes_out_sorted_and_answers_the_ticket_as_the_service_wrote_it) {
  ASSERT_TRUE(service.running());
  service.reply("/api/support", "status: 201\n{\"id\":\"{123e4567-e89b-12d3-a456-426614174000}\"}");
  auto online = call("support_online_report");
  ASSERT_TRUE(online.ok());
  // The \n stands in a raw string, so it reaches the JSON reader as an escape and becomes a line
  // break. That makes "expected" blank and drops it, while the steps keep their outer blanks.
  std::string input =
      R"({"input":{"kind":"bug","title":"T","description":"D","steps":" 1. Open ","expected":" \n ","diagnostics":)" +
      online.text() + "}}";
  auto sent = call("submit_support_request", input);
  ASSERT_TRUE(sent.ok()) << sent.text();
  EXPECT_EQ(sent.text(), R"({"id":"{123e4567-e89b-12d3-a456-426614174000}"})");
  std::string body = service.posted("/api/support");
  // "description" sorts before "diagnostics", and the nested report now begins with appVersion,
  // which proves that sorting reaches below the top level.
  EXPECT_EQ(body.find(R"({"description":"D","diagnostics":{"appVersion":)"), 0u) << body;
  EXPECT_NE(body.find(R"("kind":"bug","steps":" 1. Open ","title":"T"})"), std::string::npos) << body;
  EXPECT_EQ(body.find("expected"), std::string::npos);

  // A wish carries no diagnostics.
  service.reply("/api/support", "{\"id\":\"123e4567e89b12d3a456426614174000\"}");
  std::string wish =
      R"({"input":{"kind":"feature","title":"T","description":"D","diagnostics":)" + online.text() + "}}";
  ASSERT_TRUE(call("submit_support_request", wish).ok());
  EXPECT_EQ(service.posted("/api/support").find("diagnostics"), std::string::npos);
}

TEST_F(SupportCommands, a_bad_kind_is_refused_and_refusals_and_unreachable_services_are_named) {
  ASSERT_TRUE(service.running());
  const std::string unavailable = i18n::translate("core-account.serviceUnavailable");
  // One kind differs in case and one has a leading blank: neither is folded or trimmed into "bug".
  for (const char* kind : {"Bug", " bug"}) {
    auto answer = call("submit_support_request",
                       std::string(R"({"input":{"kind":")") + kind + R"(","title":"","description":""}})");
    EXPECT_EQ(answer.text(), i18n::translate("core-account.supportKindInvalid"));
  }
  // Nothing may have been posted so far, since the kind is checked before any exchange. This has
  // to come before the first valid request.
  EXPECT_EQ(service.posted("/api/support"), "");
  const std::string request = R"({"input":{"kind":"bug","title":"","description":""}})";
  service.reply("/api/support", "status: 401\n{}");
  EXPECT_EQ(call("submit_support_request", request).text(), unavailable);
  service.reply("/api/support", "status: 500\n{}");
  EXPECT_EQ(call("submit_support_request", request).text(), unavailable);
  // The settings object is shared with the application, so the changed address applies to the next
  // call. Nothing is expected to listen on port 1, which makes the connection itself fail.
  settings->base_address = "https://127.0.0.1:1";
  EXPECT_EQ(call("submit_support_request", request).text(), unavailable);
}

TEST_F(SupportCommands, a_delivered_request_whose_answer_names_no_ticket_is_not_reported_as_failed) {
  ASSERT_TRUE(service.running());
  const std::string request = R"({"input":{"kind":"feature","title":"","description":""}})";
  // The replies are an id of the wrong type, no id, no body at all and an id that is no UUID. Each
  // was accepted by the service, so each must succeed with an empty id.
  for (const char* reply : {"{\"id\":42}", "{}", "", "{\"id\":\"not-a-uuid\"}"}) {
    service.reply("/api/support", reply);
    auto answer = call("submit_support_request", request);
    ASSERT_TRUE(answer.ok()) << reply << ": " << answer.text();
    EXPECT_EQ(answer.text(), R"({"id":""})");
  }
  EXPECT_TRUE(is_uuid_text("urn:uuid:123e4567-e89b-12d3-a456-426614174000"));
  // The length of 36 is right here, so it is the final g that gets the text refused.
  EXPECT_FALSE(is_uuid_text("123e4567-e89b-12d3-a456-42661417400g"));
}

}  // namespace
}  // namespace moraven::support
