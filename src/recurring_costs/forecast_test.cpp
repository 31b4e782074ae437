/*
 * Checks the forecast on two levels. The plain tests call the month and date functions directly
 * with fixed dates and need no storage. The fixture tests insert rows into a temporary workspace,
 * store contracts in its settings and run `build_cash_forecast` with a fixed clock. Setup and
 * forecast use the same connection, so each setup step gives up its guard before the next begins.
 */
#include "recurring_costs/forecast.hpp"

#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "records/json.hpp"
#include "testing/temp_workspace.hpp"
#include "workspace/settings.hpp"

namespace moraven::recurring_costs {
namespace {

tax::Date date(std::string_view text) { return *tax::parse_iso_date(text); }

// Only the expense side, in month order, so a test can compare all six months at once.
std::vector<std::int64_t> expenses(const Forecast& forecast) {
  std::vector<std::int64_t> out;
  for (const ForecastMonth& month : forecast.months) out.push_back(month.expenseCents);
  return out;
}

TEST(CashForecast, covers_the_current_month_and_the_five_after_it) {
  const Forecast forecast = forecast_months(date("2026-12-01"));
  ASSERT_EQ(forecast.months.size(), 6u);
  EXPECT_EQ(forecast.months.front().month, "2026-12");
  EXPECT_EQ(forecast.months.back().month, "2027-05");
  EXPECT_EQ(forecast.horizonEnd, date("2027-05-31"));
}

TEST(CashForecast, counts_overdue_occurrences_in_the_current_month_and_stops_at_the_end) {
  Forecast monthly = forecast_months(date("2026-12-01"));
  // The occurrences of September, October and November are overdue and join the one of December:
  // four times 1000 in the first month.
  add_recurring_forecast(monthly, date("2026-09-15"), 1, std::nullopt, Flow::expense, 1000);
  EXPECT_EQ(expenses(monthly), (std::vector<std::int64_t>{4000, 1000, 1000, 1000, 1000, 1000}));

  Forecast until = forecast_months(date("2026-12-01"));
  add_recurring_forecast(until, date("2026-12-31"), 1, date("2027-02-27"), Flow::expense, 1000);
  EXPECT_EQ(expenses(until), (std::vector<std::int64_t>{1000, 1000, 0, 0, 0, 0}));  // 28 February lies after the end

  Forecast yearly = forecast_months(date("2026-12-01"));
  // 1 June is the day after the horizon end, so the result must equal an untouched forecast.
  add_recurring_forecast(yearly, date("2027-06-01"), 12, std::nullopt, Flow::income, 1000);
  EXPECT_EQ(yearly.months, forecast_months(date("2026-12-01")).months);
}

TEST(CashForecast, reads_dates_from_the_first_ten_bytes_and_intervals_from_their_names) {
  EXPECT_EQ(forecast_date("2026-12-17T10:00:00+00:00"), date("2026-12-17"));
  // This text has nine bytes and fails on length; the next one is long enough but names no real
  // day.
  EXPECT_FALSE(forecast_date("2026-12-1"));
  EXPECT_FALSE(forecast_date("2026-02-30"));
  EXPECT_EQ(interval_months("yearly"), 12);
  EXPECT_EQ(interval_months("quarterly"), 3);
  EXPECT_EQ(interval_months("weekly"), 1);
}

class CashForecastWorkspace : public ::testing::Test {
 protected:
  // The guard goes when the function returns, which frees the connection for the next step. A
  // failed ASSERT in here leaves only this helper; the calling test carries on with the failure
  // recorded.
  void run(const std::string& sql, const database::SqlValues& values = {}) {
    auto guard = workspace.storage().lock_connection_for_swap();
    auto done = guard.connection().run(sql, values);
    ASSERT_TRUE(done) << done.error();
  }
  void expense(const std::string& id, const std::string& day, double gross, const std::string& status) {
    // The id also serves as invoice number and the gross amount as net amount, through the
    // repeated ?1 and ?4. The values must keep the order id, day, status, gross.
    run("INSERT INTO receipts(id, vendor, invoice_date, invoice_number, status, gross_amount, net_amount, created_at) "
        "VALUES(?1, 'Druckerei Blau', ?2, ?1, ?3, ?4, ?4, '2026-11-01T09:00:00+00:00')",
        {id, day, status, gross});
  }
  Clock on(std::string_view day) {
    // Noon keeps the instant away from midnight, so an offset of a few hours does not change the
    // day.
    return Clock::fixed(std::chrono::sys_days(date(day)) + std::chrono::hours(12));
  }

  moraven::testing::TempWorkspace workspace;
};

TEST_F(CashForecastWorkspace, adds_filed_open_expenses_and_the_contracts_of_the_profile) {
  expense("a0000000-0000-4000-8000-000000000001", "2026-07-01", 119, "Abgelegt");
  expense("a0000000-0000-4000-8000-000000000002", "2027-01-05", 50, "Zu prüfen");
  {
    auto guard = workspace.storage().lock_connection_for_swap();
    auto settings = workspace::load_workspace_state(guard.connection(), workspace.root()).value();
    settings.accountingProfile.contracts = {records::Contract{.id = "c1", .vendor = "Vermieter", .grossAmount = 500,
                                                              .rhythm = "monthly", .nextDate = "2027-01-01"},
                                            records::Contract{.id = "c2", .vendor = "Kunde", .grossAmount = 100,
                                                              .rhythm = "quarterly", .nextDate = "2026-12-15",
                                                              .kind = "income"}};
    ASSERT_TRUE(workspace::store_workspace_settings(guard.connection(), settings));
  }
  const auto forecast = build_cash_forecast(workspace.storage(), on("2026-12-17"));
  ASSERT_TRUE(forecast) << forecast.error();
  // December holds the overdue 119 euros and the first quarterly 100, which returns in March. From
  // January the rent of 500 stands alone as expense: the receipt of 50 with status "Zu prüfen"
  // adds nothing.
  const std::vector<ForecastMonth> expected = {
      {"2026-12", 10000, 11900}, {"2027-01", 0, 50000}, {"2027-02", 0, 50000},
      {"2027-03", 10000, 50000}, {"2027-04", 0, 50000}, {"2027-05", 0, 50000}};
  EXPECT_EQ(*forecast, expected);
}

}  // namespace
}  // namespace moraven::recurring_costs
