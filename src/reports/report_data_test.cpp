// The report page of a fiscal year, read from a temporary workspace.
#include "reports/report_data.hpp"

#include <gtest/gtest.h>

#include "elster/test_rows.hpp"
#include "i18n/translate.hpp"
#include "reports/test_support.hpp"
#include "reports/vat_return_data.hpp"

namespace moraven::reports {
namespace {

using listing::test::payment;

// Reports are computed from what the workspace holds at the call, so a test has to store its
// profile and receipts before it asks for one.
class ReportDataTest : public test::ReportWorkspace {
 protected:
  Result<ReportData> report(std::string_view key) { return report_year_data(storage(), key); }
};

// Keeps the order of the list, as periods_of does, so comparing the keys also checks how the
// report sorts its years and statements.
std::vector<std::string> keys_of(const std::vector<tax::PeriodDescription>& periods) {
  std::vector<std::string> keys;
  for (const auto& period : periods) keys.push_back(period.key);
  return keys;
}

std::vector<std::string> periods_of(const std::vector<elster::VatStatement>& statements) {
  std::vector<std::string> keys;
  for (const auto& statement : statements) keys.push_back(statement.period);
  return keys;
}

// "2025-R" is well formed, but no profile is stored here and the plain calendar year has no short
// fiscal year, so it fails with the same text as a quarter, a month or an unreadable key.
TEST_F(ReportDataTest, refuses_keys_that_name_no_fiscal_year_of_the_calendar) {
  for (std::string_view key : {"2025-Q1", "2025-03", "25", "", "2025-R"}) {
    const auto data = report(key);
    ASSERT_FALSE(data) << key;
    EXPECT_EQ(data.error(), i18n::translate("core-storage.reportYearInvalid")) << key;
  }
}

// No receipts and no stored profile are a valid state: the report succeeds, with a full set of
// zero entries for 12 months and 4 quarters instead of empty lists.
TEST_F(ReportDataTest, an_empty_workspace_gives_zero_sums_and_only_the_requested_year) {
  const auto data = report("2025");
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->report.income.totalCents, 0);
  EXPECT_EQ(data->report.expenses.monthsCents, std::vector<std::int64_t>(12, 0));
  EXPECT_EQ(data->report.expenses.quartersCents, std::vector<std::int64_t>(4, 0));
  EXPECT_TRUE(data->report.adjustments.empty());
  EXPECT_FALSE(data->report.yearInputsError);
  EXPECT_EQ(keys_of(data->years), std::vector<std::string>{"2025"});
  EXPECT_FALSE(data->otherFiscalYear);
  EXPECT_EQ(periods_of(data->vatAnnual), std::vector<std::string>{"2025"});
  // Twelve months and then four quarters make 16 statements. Other tests rely on this order when
  // they pick a statement by its index.
  EXPECT_EQ(data->vatReturns.size(), 16u);
  EXPECT_EQ(data->vatReturns.front().period, "2025-01");
  EXPECT_EQ(data->vatReturns.back().period, "2025-Q4");

  // Pins the written text as well as the values: the order of the fields, empty lists as [] and
  // empty optionals as null.
  const std::string json = records::write_json(*data);
  EXPECT_TRUE(
      json.starts_with(R"({"report":{"income":{"totalCents":0,"monthsCents":[0,0,0,0,0,0,0,0,0,0,0,0],)"))
      << json.substr(0, 200);
  EXPECT_NE(json.find(R"("yearInputsError":null,"paidCount":0,)"), std::string::npos);
  EXPECT_NE(
      json.find(
          R"("assets":{"afaCents":0,"gwgCents":0,"residualCents":0,"items":[],"issues":[]}},"years":[)"),
      std::string::npos);
  EXPECT_TRUE(json.ends_with(R"(,"otherFiscalYear":null})")) << json.substr(json.size() - 100);
}

// The payment date decides what is summed. Receipt 2 is invoiced in December 2024 but paid on
// 2025-01-10, so it counts in January 2025; receipt 3 is paid in 2026 and stays out. That leaves 2
// x 11900 = 23800 cents, all in the first quarter, with 2 x 1900 = 3800 cents of input VAT.
TEST_F(ReportDataTest, sums_the_payments_of_the_year_and_lists_every_year_with_data) {
  paid_expense(1, "2025-03-02", "2025-03-05");
  paid_expense(2, "2024-12-20", "2025-01-10");
  paid_expense(3, "2026-02-01", "2026-02-03");
  const auto data = report("2025");
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->report.expenses.totalCents, 23800);
  EXPECT_EQ(data->report.expenses.monthsCents[0], 11900);
  EXPECT_EQ(data->report.expenses.monthsCents[2], 11900);
  EXPECT_EQ(data->report.expenses.quartersCents[0], 23800);
  ASSERT_EQ(data->report.expenses.categories.size(), 1u);
  EXPECT_EQ(data->report.expenses.categories[0].category, "Software");
  EXPECT_EQ(data->report.paidCount, 2);
  EXPECT_EQ(data->report.tax.inputVatCents, 3800);
  // Nothing was paid in 2024, so that year is listed only because of the invoice date of receipt
  // 2.
  EXPECT_EQ(keys_of(data->years), (std::vector<std::string>{"2024", "2025", "2026"}));
  // Index 2 is March, since the months come first. Only receipt 1 is paid in that month, and its
  // 1900 cents of input VAT meet no output tax, hence the negative balance.
  const auto& march = data->vatReturns[2];
  EXPECT_EQ(march.period, "2025-03");
  EXPECT_EQ(march.balance.taxCents, -1900);
}

// The two instalments, 5900 + 6000 = 11900 cents, become separate payment rows. The sum needs
// both, while the two counters have to go by receipt and stay at 1.
TEST_F(ReportDataTest, counts_a_receipt_paid_in_instalments_once_as_not_yet_filed) {
  const auto expense =
      listing::test::bill("f0000000-0000-4000-8000-000000000005", "Muster GmbH", "2025-03-02");
  // The unconfirmed count below means something only while the receipt is not yet filed, so a
  // changed default status of the test bill stops the test here.
  ASSERT_NE(expense.status, "Abgelegt");
  listing_.store(expense);
  listing_.pay(expense.id, {payment("2025-03-05", 5900), payment("2025-04-05", 6000)});
  const auto data = report("2025");
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->report.expenses.totalCents, 11900);
  EXPECT_EQ(data->report.paidCount, 1);
  EXPECT_EQ(data->report.unconfirmedCount, 1);
}

// With a start in July the fiscal year 2026 runs from 2025-07-01 to 2026-06-30, named after the
// year it ends in. VAT statements follow calendar years and come whole for both, 2 x 16 = 32, so
// 2025-01 is there although it lies before the fiscal year, and index 16 opens 2026.
TEST_F(ReportDataTest, a_fiscal_year_across_two_calendar_years_has_the_vat_statements_of_both) {
  records::AccountingProfile profile;
  profile.fiscalYearStartMonth = 7;
  set_profile(profile);
  const auto data = report("2026");
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(periods_of(data->vatAnnual), (std::vector<std::string>{"2025", "2026"}));
  ASSERT_EQ(data->vatReturns.size(), 32u);
  EXPECT_EQ(data->vatReturns[0].period, "2025-01");
  EXPECT_EQ(data->vatReturns[16].period, "2026-01");
  ASSERT_EQ(data->years.size(), 1u);
  EXPECT_EQ(data->years[0].from, "2025-07-01");
  EXPECT_EQ(data->years[0].to, "2026-06-30");
}

// The start moves from July to January with 2025. The full year 2025 therefore ends in June, and
// July to December 2025 form the short year "2025-R". The payment of 2025-08-02 belongs to the
// short year alone.
TEST_F(ReportDataTest, names_the_short_fiscal_year_beside_the_full_one_of_the_same_number) {
  records::AccountingProfile profile;
  profile.fiscalYearStartMonth = 7;
  profile.fiscalYearChanges = {{"2025", 1}};
  set_profile(profile);
  paid_expense(4, "2025-08-01", "2025-08-02");
  const auto full = report("2025");
  ASSERT_TRUE(full) << full.error();
  ASSERT_TRUE(full->otherFiscalYear);
  EXPECT_EQ(full->otherFiscalYear->span.key, "2025-R");
  EXPECT_EQ(full->otherFiscalYear->span.from, "2025-07-01");
  // The profit leaves out the 1900 cents of deductible VAT, 11900 - 1900 = 10000, whereas
  // expenses.totalCents below is the gross 11900.
  EXPECT_EQ(full->otherFiscalYear->profitCents, -10000);
  EXPECT_FALSE(full->otherFiscalYear->assetsOpen);
  EXPECT_EQ(full->report.expenses.totalCents, 0);

  // The link works in both directions: asked for the short year, the report names the full one.
  const auto short_year = report("2025-R");
  ASSERT_TRUE(short_year) << short_year.error();
  EXPECT_EQ(short_year->report.expenses.totalCents, 11900);
  ASSERT_TRUE(short_year->otherFiscalYear);
  EXPECT_EQ(short_year->otherFiscalYear->span.key, "2025");
}

// Ten home-office days lower the profit by 6000 cents, 600 a day. For 2019 the allowances cannot
// be worked out; the report still succeeds, carries the reason in yearInputsError and leaves the
// profit without adjustments.
TEST_F(ReportDataTest, allowance_lines_adjust_the_profit_and_unusable_inputs_only_fill_the_error) {
  records::AccountingProfile profile;
  profile.years["2025"].homeOfficeDays = 10;
  profile.years["2019"].homeOfficeDays = 10;
  set_profile(profile);

  const auto data = report("2025");
  ASSERT_TRUE(data) << data.error();
  EXPECT_FALSE(data->report.yearInputsError);
  ASSERT_EQ(data->report.adjustments.size(), 1u);
  EXPECT_EQ(data->report.adjustments[0].kz, "163");
  EXPECT_EQ(data->report.adjustments[0].cents, -6000);
  EXPECT_EQ(data->report.profitCents, -6000);

  const auto unusable = report("2019");
  ASSERT_TRUE(unusable) << unusable.error();
  ASSERT_TRUE(unusable->report.yearInputsError);
  EXPECT_NE(unusable->report.yearInputsError->find("2019"), std::string::npos);
  EXPECT_TRUE(unusable->report.adjustments.empty());
  EXPECT_EQ(unusable->report.profitCents, 0);
}

// Null when the report has no statement of the period. The pointer leads into data.vatReturns, so
// the report must outlive it.
const elster::VatStatement* statement_of(const ReportData& data, std::string_view period) {
  const auto found = std::ranges::find(data.vatReturns, period, &elster::VatStatement::period);
  return found == data.vatReturns.end() ? nullptr : &*found;
}

// With a start in May the fiscal year 2020 covers May 2019 to April 2020, and its report holds the
// statements of 2019 and 2020. January to April 2019 belong to the fiscal year 2019, whose
// allowances fail. The report's own year stays free of errors; only the statements that reach into
// those months carry the hint.
TEST_F(ReportDataTest, a_neighbouring_fiscal_year_whose_allowances_fail_is_named_in_the_statements_it_touches) {
  records::AccountingProfile profile;
  profile.fiscalYearStartMonth = 5;
  profile.years["2019"].homeOfficeDays = 10;  // May 2018 to April 2019, no rates known
  set_profile(profile);

  const auto data = report("2020");
  ASSERT_TRUE(data) << data.error();
  EXPECT_FALSE(data->report.yearInputsError);
  // Looks at the first hint only. A missing statement fails the test inside the lambda, so it
  // cannot pass as "not named" in the EXPECT_FALSE lines.
  const auto named = [&](std::string_view period) {
    const auto* statement = statement_of(*data, period);
    EXPECT_NE(statement, nullptr) << period;
    return statement != nullptr && !statement->hints.empty() && statement->hints[0].code == "neighbour-year-inputs" &&
           statement->hints[0].message.find("2019") != std::string::npos;
  };
  // April 2019 is the last month of the failing year, and the second quarter contains it. May 2019
  // and March 2020 lie in the fiscal year 2020 itself.
  EXPECT_TRUE(named("2019-04"));
  EXPECT_TRUE(named("2019-Q2"));
  EXPECT_FALSE(named("2019-05"));
  EXPECT_FALSE(named("2020-03"));
  ASSERT_EQ(data->vatAnnual.size(), 2u);
  EXPECT_EQ(data->vatAnnual[0].hints.at(0).code, "neighbour-year-inputs");

  // A calendar fiscal year reads no neighbours.
  profile.fiscalYearStartMonth = 1;
  // The unusable 2019 entry is still in the profile; only the start month differs, so the missing
  // hints are due to the calendar year alone.
  set_profile(profile);
  const auto calendar = report("2020");
  ASSERT_TRUE(calendar) << calendar.error();
  for (const auto& statement : calendar->vatReturns)
    for (const auto& hint : statement.hints) EXPECT_NE(hint.code, "neighbour-year-inputs") << statement.period;
}

// January 2025 lies in the fiscal year 2025, yet the report of 2026 states it too. Both have to
// arrive at the same VAT for it, even though the car is entered for 2025 only.
TEST_F(ReportDataTest, the_vat_statements_take_the_private_car_use_of_the_neighbouring_fiscal_years) {
  records::AccountingProfile profile;
  profile.fiscalYearStartMonth = 5;
  profile.years["2025"].companyCar =
      records::CompanyCar{45678, 100, 5, 4, true, false, std::nullopt, std::nullopt};
  set_profile(profile);
  auto costs = listing::test::bill("f0000000-0000-4000-8000-000000000009", "Autohaus", "2024-06-01");
  costs.category = "Kfz-Betriebskosten";
  listing_.store(costs);
  listing_.pay(costs.id, {listing::test::payment("2024-06-01", 11900)});

  // The fiscal year 2025 (May 2024 to April 2025) has the car; 2026 shares the calendar year 2025 with it.
  const auto own = report("2025");
  const auto neighbour = report("2026");
  ASSERT_TRUE(own) << own.error();
  ASSERT_TRUE(neighbour) << neighbour.error();
  const auto* own_january = statement_of(*own, "2025-01");
  const auto* neighbour_january = statement_of(*neighbour, "2025-01");
  ASSERT_NE(own_january, nullptr);
  ASSERT_NE(neighbour_january, nullptr);
  ASSERT_NE(elster::testing::field_of(*own_january, "81"), nullptr);
  EXPECT_EQ(own_january->privateCarUseCents, neighbour_january->privateCarUseCents);
  // Two zeros would also be equal, so the amount has to be positive for the comparison to prove
  // anything.
  EXPECT_GT(neighbour_january->privateCarUseCents, 0);
  // The neighbour's car reaches the VAT statements only; it must not change the profit of the
  // fiscal year 2026.
  EXPECT_TRUE(neighbour->report.adjustments.empty());
}

}  // namespace
}  // namespace moraven::reports

namespace moraven::reports {
namespace {

class VatReturnFilingDataTest : public test::ReportWorkspace {};

// No profile is stored, so "standard" and "monthly" are the values a fresh workspace yields.
TEST_F(VatReturnFilingDataTest, takes_the_period_statement_and_the_settings_of_the_year) {
  paid_expense(1, "2025-03-10", "2025-03-12");
  const std::filesystem::path root = storage().read_workspace().value().root();
  const auto data = vat_return_filing_data(storage(), root, "2025", "2025-03");
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->statement.period, "2025-03");
  EXPECT_EQ(data->settings.accountingProfile.taxModel, "standard");
  EXPECT_EQ(data->settings.accountingProfile.vatPeriod, "monthly");

  // The report of the calendar year 2025 holds no period of 2024, so the lookup fails although the
  // key is well formed.
  const auto missing = vat_return_filing_data(storage(), root, "2025", "2024-03");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), i18n::translate("core-accounting.elsterNoVatReturn"));
}

}  // namespace
}  // namespace moraven::reports
