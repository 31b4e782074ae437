/*
 * Checks the gathering of the figures on settings built in memory, then the whole computation on
 * settings stored in a temporary workspace. The first group calls trade_tax_figures_of directly
 * and needs no storage. The second stores the settings, lets go of the connection and calls
 * trade_tax_inputs_by_year, so it also covers the load and the German rules behind it. Small
 * helpers build previews and periods with just the fields that matter.
 */
#include "tax_calendar/trade_tax_inputs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/json.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::tax_calendar {
namespace {

using country::de::TradeTaxPeriod;

// The profit is optional, as in the preview itself, and is set independently of the lines; the
// helper does not derive one from the other.
records::EuerPreview preview_of(std::optional<std::int64_t> profit, std::vector<records::EuerLine> lines) {
  records::EuerPreview preview;
  preview.profitCents = profit;
  preview.lines = std::move(lines);
  return preview;
}

records::EuerLine kennzahl(std::string code, std::int64_t cents) {
  return {.code = std::move(code), .cents = cents};
}

// Only the key of the period is filled, since it is what links a preview to the year inputs in the
// profile.
FiscalYearPreview period(std::string key, std::optional<records::EuerPreview> preview) {
  return {.period = {.key = std::move(key)}, .preview = std::move(preview)};
}

// Common start for the tests, with the country left as the defaults have it. The rate of 410
// differs from the 400 used in the neighbouring tests.
workspace::WorkspaceSettings settings_with_sender() {
  workspace::WorkspaceSettings settings = workspace::default_workspace_settings("/w");
  settings.invoiceProfile =
      records::parse_json(R"({"sender":{"postalCode":"10115","city":"Berlin"}})").value();
  settings.accountingProfile.activity = "trade";
  settings.accountingProfile.businessDescription = "Reparatur von Fahrrädern";
  settings.accountingProfile.tradeTaxRate = 410;
  return settings;
}

TEST(TradeTaxFigures, take_profit_and_kennzahlen_of_each_fiscal_year_preview) {
  workspace::WorkspaceSettings settings = settings_with_sender();
  const std::vector<FiscalYearPreview> periods = {
      period("2025-R", preview_of(1'000, {kennzahl("144", 10),
                                          kennzahl("222", 20),
                                          kennzahl("232", 30),
                                          kennzahl("234", 40),
                                          kennzahl("150", 50),
                                          kennzahl("150", 5),
                                          {.code = std::nullopt, .cents = 999},
                                          kennzahl("111", 999)})),
      period("2025", std::nullopt)};
  const auto figures = trade_tax_figures_of(settings, 2025, periods);
  ASSERT_TRUE(figures);
  ASSERT_EQ(figures->periods.size(), 2u);
  EXPECT_EQ(figures->periods[0],
            (TradeTaxPeriod{.profit = 1'000, .interest = 70, .movable = 30, .electric = 0, .immovable = 55}));
  // The period without a preview keeps its place in the list with every figure at its default, the
  // unset profit included.
  EXPECT_EQ(figures->periods[1], TradeTaxPeriod{});
  EXPECT_EQ(figures->rate, 410);
  EXPECT_EQ(figures->activity, "trade");
  EXPECT_EQ(figures->description, "Reparatur von Fahrrädern");
  EXPECT_EQ(figures->senderPostcode, "10115");
  EXPECT_EQ(figures->senderCity, "Berlin");
  EXPECT_EQ(figures->year, 2025);
}

TEST(TradeTaxFigures, a_company_car_below_its_full_list_price_moves_leasing_into_the_electric_line) {
  struct Case {
    std::uint8_t percent;
    std::int64_t movable;
    std::int64_t electric;
  };
  // The two cases sit on either side of the limit: 50 percent splits leasing from movable, while
  // exactly 100 percent still counts as an ordinary car.
  for (const Case& c : {Case{50, 20, 10}, Case{100, 30, 0}}) {
    workspace::WorkspaceSettings settings = settings_with_sender();
    settings.accountingProfile.years["2025"].companyCar = records::CompanyCar{.listPricePercent = c.percent};
    const auto figures = trade_tax_figures_of(
        settings, 2025, {period("2025", preview_of(0, {kennzahl("144", 10), kennzahl("222", 20)}))});
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->periods[0].movable, c.movable) << int{c.percent};
    EXPECT_EQ(figures->periods[0].electric, c.electric) << int{c.percent};
  }
}

TEST(TradeTaxFigures, licences_come_from_each_period_and_the_inputs_from_the_last) {
  workspace::WorkspaceSettings settings = settings_with_sender();
  // outOfScope is set only on the earlier period, so the comparison of the inputs below would fail
  // if anything from it were merged into those of the last.
  settings.accountingProfile.years["2025-R"].tradeTax =
      records::TradeTaxInputs{.outOfScope = true, .licencesCents = 100, .licencesForeignCents = 40};
  settings.accountingProfile.years["2025"].tradeTax = records::TradeTaxInputs{.premisesCity = "Potsdam"};
  const auto figures = trade_tax_figures_of(
      settings, 2025, {period("2025-R", preview_of(0, {})), period("2025", preview_of(0, {}))});
  ASSERT_TRUE(figures);
  EXPECT_EQ(figures->periods[0].licences, 100);
  EXPECT_EQ(figures->periods[0].licencesForeign, 40);
  // The last period has stored inputs but no licence amounts, which read as zero.
  EXPECT_EQ(figures->periods[1].licences, 0);
  EXPECT_EQ(figures->inputs, records::TradeTaxInputs{.premisesCity = "Potsdam"});

  // Without periods there is no last key to look up, so the stored inputs of 2025 are not used.
  EXPECT_EQ(trade_tax_figures_of(settings, 2025, {})->inputs, records::TradeTaxInputs{});
}

TEST(TradeTaxFigures, a_sender_address_that_is_no_text_reads_as_empty) {
  workspace::WorkspaceSettings settings = settings_with_sender();
  // The three texts fail at different depths: values that are no strings, a sender that is no
  // object, and a profile that is an array.
  for (std::string_view profile :
       {R"({"sender":{"postalCode":10115,"city":null}})", R"({"sender":"Berlin"})", R"(["sender"])"}) {
    settings.invoiceProfile = records::parse_json(profile).value();
    const auto figures = trade_tax_figures_of(settings, 2025, {});
    EXPECT_EQ(figures->senderPostcode, "") << profile;
    EXPECT_EQ(figures->senderCity, "") << profile;
  }
  // No invoice profile at all takes the same path to an empty text.
  settings.invoiceProfile.reset();
  EXPECT_EQ(trade_tax_figures_of(settings, 2025, {})->senderCity, "");
}

TEST(TradeTaxInputsByYear, computes_the_return_from_the_stored_settings_and_none_outside_germany) {
  testing::TempWorkspace workspace;
  workspace::WorkspaceSettings settings = settings_with_sender();
  // Captures the settings by reference, so a later call stores whatever has been changed since.
  // The guard is released when the lambda returns, before the function under test needs the
  // connection.
  auto store = [&] {
    auto guard = workspace.storage().lock_workspace_connection();
    ASSERT_TRUE(guard);
    ASSERT_TRUE(workspace::store_workspace_settings(guard->connection(), settings));
  };
  store();
  const std::vector<FiscalYearPreview> periods = {period("2025", preview_of(5'000'000, {}))};
  auto result = trade_tax_inputs_by_year(workspace.storage(), 2025, periods);
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(*result);
  // 50,000 euros less the trade-tax allowance of 24,500 leaves 25,500; 3.5 percent of that is
  // 892.50, which counts as 892 full euros. At a rate of 410 percent this gives 3,657.20 euros.
  EXPECT_EQ((*result)->measureCents, 89'200);
  EXPECT_EQ((*result)->tradeTaxCents, 365'720);
  EXPECT_EQ((*result)->postcode, "10115");
  EXPECT_TRUE((*result)->stops.empty());

  // Only the country changes, with periods and profit as before, so the empty result can come from
  // nothing else.
  settings.accountingProfile.country = "AT";
  store();
  result = trade_tax_inputs_by_year(workspace.storage(), 2025, periods);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, std::nullopt);
}

TEST(TradeTaxInputsByYear, a_failed_preview_leaves_the_profit_open) {
  testing::TempWorkspace workspace;
  {
    // The inner block ends the hold on the connection before trade_tax_inputs_by_year loads the
    // settings itself.
    auto guard = workspace.storage().lock_workspace_connection();
    ASSERT_TRUE(workspace::store_workspace_settings(guard->connection(), settings_with_sender()));
  }
  const auto result = trade_tax_inputs_by_year(workspace.storage(), 2025, {period("2025", std::nullopt)});
  ASSERT_TRUE(result && *result);
  // A missing preview isn't an error of the call: a return still comes back, with the open profit
  // as its only stop and a single line.
  EXPECT_EQ((*result)->stops, std::vector<country::de::TradeTaxStop>{country::de::TradeTaxStop::profit_open});
  EXPECT_EQ((*result)->lines.size(), 1u);
}

}  // namespace
}  // namespace moraven::tax_calendar
