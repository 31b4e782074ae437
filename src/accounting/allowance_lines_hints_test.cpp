/*
 * Builds a small set of books for 2025 in memory, runs the year review on it and compares the
 * warning codes in the order they were pushed. Each test adds rows, lines or a car to a Year,
 * calls codes(), changes one detail and calls it again to show what tips the result. The warnings
 * of the latest call stay in `last`, where texts and receipt ids are checked afterwards.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "accounting/allowance_lines.hpp"
#include "i18n/format.hpp"
#include "i18n/translate.hpp"
#include "tax/test_support.hpp"

namespace moraven::accounting {
namespace {

using records::Receipt;
using tax::SettledReceipt;

// The year 2025 with its rows and lines, and the warnings its review gives.
struct Year {
  // Starts without an entry for 2025, so the review takes the path without a company car until a
  // test adds one.
  records::AccountingProfile profile;
  settlements::SettlementState state;
  std::vector<SettledReceipt> rows;
  std::vector<AllowanceLine> lines;
  std::vector<DepreciationRow> depreciation;
  tax::SmallBusinessYears smallBusinessYears;

  // Ids follow the number of rows: r0, r1 and so on. The returned reference points into `rows` and
  // must not be used after the next call, which may move the vector's elements.
  Receipt& expense(std::string category, double cost, std::string paid) {
    Receipt receipt = tax::testing::receipt_of("expense", cost, fmt::format("r{}", rows.size()));
    receipt.category = std::move(category);
    receipt.netAmount = cost;
    receipt.vatAmount = 0;
    receipt.invoiceDate = paid;
    rows.push_back(tax::testing::settled(std::move(receipt), std::move(paid)));
    // Gives the row a key such as r0/pr0, from which the payment id pr0 is read.
    rows.back().rowKey = rows.back().receipt.id + "/p" + rows.back().receipt.id;
    return rows.back().receipt;
  }

  void line(std::string_view kind, std::int64_t cents) {
    lines.push_back({"2025-12-31", allowance_kind(kind), cents, 0});
  }

  // Checks on the way that each warning asks for action and names no profile field. It can be
  // called repeatedly, since the list of warnings starts empty each time.
  std::vector<std::string> codes() {
    AllowanceSources sources{state, rows, smallBusinessYears,
                             [](std::string_view) { return std::string("standard"); }};
    std::vector<ReadinessIssue> warnings;
    year_review_hints(profile, "2025", "2025-01-01", "2025-12-31", lines, sources, depreciation, warnings);
    std::vector<std::string> found;
    for (const ReadinessIssue& issue : warnings) {
      EXPECT_EQ(issue.severity, IssueSeverity::action);
      EXPECT_FALSE(issue.profileField);
      found.push_back(issue.code);
    }
    // Moved only after the loop has copied the codes out.
    last = std::move(warnings);
    return found;
  }

  std::vector<ReadinessIssue> last;
};

using Codes = std::vector<std::string>;

TEST(YearReviewHints, warn_of_a_commute_allowance_above_the_cap) {
  Year year;
  // Exactly at the cap, which is still allowed.
  year.line("kz176", 450000);
  EXPECT_EQ(year.codes(), Codes{});
  // Lines of one kind are added up, so the first must go before the second is tried.
  year.lines.clear();
  year.line("kz176", 450001);
  EXPECT_EQ(year.codes(), Codes{"commute-cap"});
  EXPECT_EQ(year.last.front().messageDe,
            i18n::translate(i18n::Language::de, "core-accounting.commuteCap", {{"year", "2025"}}));
}

TEST(YearReviewHints, warn_of_car_costs_beside_kilometres_in_a_private_car) {
  Year year;
  year.line("kz147", 30000);
  // Rent is no car cost, so the kilometre line alone stays silent.
  year.expense("Miete", 100, "2025-03-01");
  EXPECT_EQ(year.codes(), Codes{});
  year.expense("Kfz-Betriebskosten", 100, "2025-03-01");
  // A second car cost must not lead to a second warning: it concerns the year, which is also why
  // no receipt id is expected below.
  year.expense("Kfz-Betriebskosten", 50, "2025-04-01");
  EXPECT_EQ(year.codes(), Codes{"car-costs-and-kilometers"});
  EXPECT_EQ(year.last.front().receiptId, std::nullopt);
}

TEST(YearReviewHints, count_the_months_of_the_company_cars_commute) {
  Year year;
  // Used from March to August, which makes the six months expected in the text.
  year.profile.years["2025"].companyCar = records::CompanyCar{40000, 100, 3, 8, false, false, {}, {}};
  year.line("kz142", 1000);
  EXPECT_EQ(year.codes(), Codes{"car-commute-months"});
  EXPECT_EQ(year.last.front().message, i18n::translate_count("core-accounting.carCommuteMonths", 6));
  // The commute line is still there; the logbook alone silences the warning.
  year.profile.years["2025"].companyCar->logbook = true;
  EXPECT_EQ(year.codes(), Codes{});
}

TEST(YearReviewHints, warn_of_a_leasing_payment_without_service_period_far_above_the_others) {
  Year year;
  year.profile.years["2025"].companyCar = records::CompanyCar{40000, 100, 1, 12, false, false, {}, {}};
  year.expense("Kfz-Leasing", 400, "2025-02-01");
  // Just below twice the smaller payment of 400 EUR, so both pass as regular instalments.
  year.expense("Kfz-Leasing", 799, "2025-03-01");
  EXPECT_EQ(year.codes(), Codes{});
  // Twelve times the smallest other payment. The id is changed after the row key was formed, so
  // the key no longer yields a payment id and the row is told apart by its receipt id.
  year.expense("Kfz-Leasing", 4800, "2025-01-01").id = "down-payment";
  EXPECT_EQ(year.codes(), Codes{"car-leasing-period"});
  EXPECT_EQ(year.last.front().receiptId, "down-payment");
  // With an end of the service period the same amount needs no explanation.
  year.rows.back().receipt.serviceEndDate = "2025-12-31";
  EXPECT_EQ(year.codes(), Codes{});
}

TEST(YearReviewHints, warn_of_a_single_leasing_payment_without_service_period) {
  Year year;
  year.profile.years["2025"].companyCar = records::CompanyCar{40000, 100, 1, 12, false, false, {}, {}};
  // With no second payment to compare, even an ordinary amount is reported.
  year.expense("Kfz-Leasing", 400, "2025-02-01");
  EXPECT_EQ(year.codes(), Codes{"car-leasing-period"});
}

TEST(YearReviewHints, warn_of_debt_interest_above_the_limit_leaving_out_the_financing_of_assets) {
  Year year;
  // Exactly the limit of 205,000 cents; the cent added next takes the sum over it.
  year.expense("Darlehenszinsen", 2050, "2025-03-01");
  EXPECT_EQ(year.codes(), Codes{});
  year.expense("Darlehenszinsen", 0.01, "2025-04-01");
  EXPECT_EQ(year.codes(), Codes{"debt-interest-sz"});

  // The interest paid with a repayment of the car's financing.
  year.expense("Anlage: Pkw", 30000, "2025-01-10").asset = records::Asset{6, std::nullopt, std::nullopt};
  // Filed under the id of the car's receipt, which makes loan-1 a financing entry of an asset.
  year.state.settlements[year.rows.back().receipt.id].entries.push_back(records::Entry{.id = "loan-1"});
  // Taken after the last call of expense(), since adding a row could invalidate it. This is the
  // row of one cent: leaving it out brings the sum back to the limit.
  SettledReceipt& financed = year.rows[1];
  financed.financingRepayment = true;
  financed.rowKey = financed.receipt.id + "/loan-1";
  EXPECT_EQ(year.codes(), Codes{});
}

TEST(YearReviewHints, suggest_declining_depreciation_for_equipment_bought_from_july_2025) {
  Year year;
  // One day before the window opens. The method is not set, so the later warning relies on linear
  // being the default.
  DepreciationRow row{
      .receiptId = "pc", .acquisitionDate = "2025-06-30", .kennzahl = "130", .costCents = 150000};
  year.depreciation = {row};
  EXPECT_EQ(year.codes(), Codes{});
  year.depreciation.front().acquisitionDate = "2025-07-01";
  EXPECT_EQ(year.codes(), Codes{"degressive-afa"});
  EXPECT_EQ(year.last.front().receiptId, "pc");
  // The date still fits, but the check is limited to assets under 130.
  year.depreciation.front().kennzahl = "131";
  EXPECT_EQ(year.codes(), Codes{});
}

TEST(YearReviewHints, warn_of_an_asset_bought_before_the_first_year_with_payments) {
  Year year;
  // This payment makes 2024 the first fiscal year, although the review is for 2025.
  year.expense("Miete", 100, "2024-05-01");
  DepreciationRow row{
      .receiptId = "old", .acquisitionDate = "2023-09-01", .kennzahl = "130", .depreciationCents = 100};
  year.depreciation = {row};
  EXPECT_EQ(year.codes(), Codes{"asset-before-books"});
  EXPECT_EQ(year.last.front().messageDe,
            i18n::translate(i18n::Language::de, "core-accounting.assetBeforeBooks",
                            {{"acquired", i18n::format_date(i18n::Language::de, "2023-09-01")},
                             {"first", i18n::translate(i18n::Language::de, "core-accounting.calendarYear",
                                                       {{"year", 2024}})}}));
  // With no depreciation and no remaining value the asset no longer matters to the year.
  year.depreciation.front().depreciationCents = 0;
  EXPECT_EQ(year.codes(), Codes{});
}

TEST(YearReviewHints, warn_of_an_asset_under_reverse_charge_without_the_full_input_vat) {
  Year year;
  // February lies before the window for declining depreciation, so that warning cannot mix in. The
  // reference stays valid because no further row is added.
  Receipt& machine = year.expense("Anlage: Sonstige Ausstattung", 5000, "2025-02-01");
  machine.taxCase = "reverse-charge";
  machine.vatAmount = 950;
  machine.deductibleVatAmount = 950;
  DepreciationRow row{.receiptId = machine.id, .acquisitionDate = "2025-02-01", .kennzahl = "130"};
  year.depreciation = {row};
  EXPECT_EQ(year.codes(), Codes{});
  // 0 of 950 EUR is deductible, where before the two amounts were equal.
  year.rows.front().receipt.deductibleVatAmount = 0;
  EXPECT_EQ(year.codes(), Codes{"asset-reverse-charge"});
}

}  // namespace
}  // namespace moraven::accounting
