// The planning view's commands through the dispatcher.
#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "testing/temp_workspace.hpp"
#include "workspace/settings.hpp"

namespace moraven::recurring_costs {
// Defined in commands.cpp; declared here so that the fixture can register the commands itself.
void register_commands(app::CommandRegistry& registry);

namespace {

// Runs commands by name against a temporary workspace. The workspace's storage is put into the
// application's states, where the commands look it up, and the destructor shuts the application
// down before either member is destroyed.
class RecurringCostCommands : public ::testing::Test {
 protected:
  RecurringCostCommands() {
    register_commands(app->commands());
    app->states().put(workspace.shared());
  }
  ~RecurringCostCommands() override { app->shutdown(); }

  app::Reply call(const std::string& name, const std::string& args) { return app::invoke_command(*app, name, args); }

  // Reads the settings back from the database, so a test checks what was stored and not just what
  // a reply says.
  workspace::WorkspaceSettings settings() {
    auto guard = workspace.storage().lock_connection_for_swap();
    return workspace::load_workspace_state(guard.connection(), workspace.root()).value();
  }

  // Declared before the application and therefore destroyed after it.
  moraven::testing::TempWorkspace workspace;
  std::unique_ptr<app::Application> app = std::make_unique<app::Application>();
};

TEST_F(RecurringCostCommands, a_missing_receipt_is_marked_by_a_key_with_one_at_sign_between_two_parts) {
  // The keys break the rule in four ways: nothing before the sign, nothing after it, two signs, no
  // sign.
  for (std::string_view key : {"@2025-03", "r1@", "r1@2025@03", "r1-2025-03"}) {
    const app::Reply reply =
        call("set_recurring_receipt_settled", R"({"key":")" + std::string(key) + R"(","settled":true})");
    EXPECT_FALSE(reply.ok()) << key;
    EXPECT_EQ(reply.text(), i18n::translate("core-receipts.missingReceiptInvalid")) << key;
  }
  EXPECT_TRUE(settings().settledRecurringReceipts.empty());

  ASSERT_TRUE(call("set_recurring_receipt_settled", R"({"key":"r1@2025-03","settled":true})").ok());
  EXPECT_EQ(settings().settledRecurringReceipts, (workspace::Marks{{"r1@2025-03", true}}));
  ASSERT_TRUE(call("set_recurring_receipt_settled", R"({"key":"r1@2025-03","settled":false})").ok());
  // Taking a mark back stores false under the key and does not erase it, so readers must look at
  // the value, not just for the key.
  EXPECT_EQ(settings().settledRecurringReceipts, (workspace::Marks{{"r1@2025-03", false}}));
}

TEST_F(RecurringCostCommands, a_series_is_cancelled_by_any_receipt_id_that_is_not_empty) {
  const app::Reply empty = call("set_recurring_cost_cancelled", R"({"receiptId":"","cancelled":true})");
  EXPECT_FALSE(empty.ok());
  EXPECT_EQ(empty.text(), i18n::translate("core-receipts.costSeriesInvalid"));
  // A single space is accepted, because the command refuses just the empty id.
  ASSERT_TRUE(call("set_recurring_cost_cancelled", R"({"receiptId":" ","cancelled":true})").ok());
  EXPECT_EQ(settings().cancelledRecurringCosts, (workspace::Marks{{" ", true}}));
}

TEST_F(RecurringCostCommands, the_series_and_the_forecast_answer_through_the_dispatcher) {
  const app::Reply series = call("recurring_costs", "{}");
  ASSERT_TRUE(series.ok()) << series.text();
  EXPECT_EQ(series.text(), "[]");
  const app::Reply forecast = call("cash_forecast", "{}");
  ASSERT_TRUE(forecast.ok()) << forecast.text();
  const auto months = records::parse_json(forecast.text()).value();
  ASSERT_TRUE(months.is_array());
  // Even a workspace without receipts gets one forecast entry per month.
  EXPECT_EQ(months.as_array().size(), 6u);
}

}  // namespace
}  // namespace moraven::recurring_costs
