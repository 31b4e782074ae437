/*
 * Exercises the closing checklist and the year-to-year comparison with inputs built in memory. The
 * helpers build small previews and search the resulting list, so a test can set just the fields it
 * cares about and leave the rest at their defaults. Two tests compare the whole sequence of codes
 * and so fix the order of the list; the others look up single checks and try values on both sides
 * of a limit.
 */
#include "country/de/closing.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "records/json.hpp"

namespace moraven::country::de {
namespace {

using records::ClosingCheck;
using records::ClosingCheckCode;
using records::ClosingState;
using records::EuerLine;
using records::EuerPreview;

// Each pair becomes one line, and a repeated code stays as separate lines, which lets a test cover
// the summing. The label is derived from the code, so a test can tell where a label came from.
EuerPreview preview_of(std::vector<std::pair<std::string, std::int64_t>> lines) {
  EuerPreview preview;
  for (auto& [code, cents] : lines) preview.lines.push_back(EuerLine{code, "Zeile " + code, cents});
  return preview;
}

std::vector<ClosingCheckCode> codes_of(const std::vector<ClosingCheck>& checks) {
  std::vector<ClosingCheckCode> codes;
  for (const ClosingCheck& check : checks) codes.push_back(check.code);
  return codes;
}

// The pointer leads into the given vector, so the vector has to outlive it; callers keep the list
// in a local variable. A null result means the check was left out, which several tests expect.
const ClosingCheck* find(const std::vector<ClosingCheck>& checks, ClosingCheckCode code) {
  for (const ClosingCheck& check : checks)
    if (check.code == code) return &check;
  return nullptr;
}

// No previews, bank accounts, open income, assets or trade are given, so the conditional checks
// stay away and five remain. The tax model adds nothing either, because there are no findings.
TEST(ClosingChecks, a_quiet_small_business_year_lists_only_the_checks_that_always_apply) {
  ClosingInputs inputs{.taxModel = "small-business", .yearInputsRecorded = true};
  const auto checks = german_closing_checks(inputs);
  EXPECT_EQ(codes_of(checks), (std::vector{ClosingCheckCode::review, ClosingCheckCode::unconfirmed,
                                           ClosingCheckCode::paymentConflicts,
                                           ClosingCheckCode::foreignCurrency, ClosingCheckCode::yearInputs}));
  for (const ClosingCheck& check : checks) {
    EXPECT_EQ(check.state, ClosingState::done);
    EXPECT_EQ(check.count, 0u);
  }
  // Pins the JSON form as well: a missing amount is written as null and the empty list of lines is
  // still present.
  EXPECT_EQ(records::write_json(checks.back()),
            R"({"code":"year-inputs","state":"done","count":0,"cents":null,"lines":[]})");
}

// Fills nearly every input at once, with values picked to sit on or just past a limit. The
// small-business checks are absent because the model is "standard".
TEST(ClosingChecks, everything_found_appears_in_its_place_with_its_state) {
  ClosingInputs inputs{.vatAnnualBalance = 1200,
                       .taxModel = "standard",
                       .periodEnd = "2025-12-31",
                       .previousPreview = preview_of({{"112", 300'000}}),
                       .openBankLines = 3,
                       .openVatReturns = 2,
                       .trade = true};
  // The fall from 300,000 to 150,000 is exactly half the previous sum, which is just enough to be
  // listed.
  inputs.euerPreview = preview_of({{"112", 150'000}});
  inputs.euerPreview->profitCents = 2'450'001;
  // Three issues split into one for the review check and two for the degressive check.
  inputs.euerPreview->issues = {
      {.code = "missing-receipt"}, {.code = "degressive-afa"}, {.code = "degressive-afa"}};
  // The first account reaches the period end, the second stops a month short and the third has no
  // date, so two are incomplete.
  inputs.bankAccounts = {std::string("2025-12-31"), std::string("2025-11-30"), std::nullopt};
  // One asset without issues makes the asset check appear, but as done with a count of 0.
  inputs.yearReport = {.unconfirmedCount = 1,
                       .paymentConflictCount = 2,
                       .foreignCurrencyCount = 3,
                       .openIncomeCents = 50'000,
                       .openIncomeCount = 4,
                       .yearInputsError = "no car inputs",
                       .assetItems = 1};
  const auto checks = german_closing_checks(inputs);
  EXPECT_EQ(codes_of(checks),
            (std::vector{
                ClosingCheckCode::review, ClosingCheckCode::unconfirmed, ClosingCheckCode::paymentConflicts,
                ClosingCheckCode::foreignCurrency, ClosingCheckCode::openIncome, ClosingCheckCode::bankOpen,
                ClosingCheckCode::bankBalance, ClosingCheckCode::yearInputs, ClosingCheckCode::assets,
                ClosingCheckCode::vatReturns, ClosingCheckCode::vatAnnual, ClosingCheckCode::previousYear,
                ClosingCheckCode::tradeTaxReturn, ClosingCheckCode::degressiveAfa}));
  // The remaining codes are covered by the order comparison above; these rows add state, count and
  // amount.
  const struct {
    ClosingCheckCode code;
    ClosingState state;
    std::uint64_t count;
    std::optional<std::int64_t> cents;
  } expected[] = {
      {ClosingCheckCode::review, ClosingState::open, 1, std::nullopt},
      {ClosingCheckCode::openIncome, ClosingState::check, 4, 50'000},
      {ClosingCheckCode::bankOpen, ClosingState::open, 3, std::nullopt},
      {ClosingCheckCode::bankBalance, ClosingState::check, 2, std::nullopt},
      {ClosingCheckCode::yearInputs, ClosingState::open, 1, std::nullopt},
      {ClosingCheckCode::assets, ClosingState::done, 0, std::nullopt},
      {ClosingCheckCode::vatReturns, ClosingState::open, 2, std::nullopt},
      {ClosingCheckCode::vatAnnual, ClosingState::check, 0, 1200},
      {ClosingCheckCode::previousYear, ClosingState::check, 1, std::nullopt},
      {ClosingCheckCode::tradeTaxReturn, ClosingState::check, 0, 2'450'001},
      {ClosingCheckCode::degressiveAfa, ClosingState::check, 2, std::nullopt},
  };
  for (const auto& e : expected) {
    const ClosingCheck* check = find(checks, e.code);
    // Stops the test here when a check is missing, before the pointer is used below.
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->state, e.state) << records::write_json(*check);
    EXPECT_EQ(check->count, e.count) << records::write_json(*check);
    EXPECT_EQ(check->cents, e.cents) << records::write_json(*check);
  }
}

// With both year warnings present the ended check has to win. A finding about the previous year
// alone gives no check, and under "standard" the same warning is ignored.
TEST(ClosingChecks, the_small_business_limits_apply_only_under_that_tax_model) {
  const struct {
    std::string taxModel;
    std::vector<std::string> warnings;
    std::optional<ClosingCheckCode> code;
  } cases[] = {
      {"small-business", {"year-over-25k"}, ClosingCheckCode::smallBusinessLimit},
      {"small-business", {"year-over-25k", "year-over-100k"}, ClosingCheckCode::smallBusinessEnded},
      {"small-business", {"founding-year-over-25k"}, ClosingCheckCode::smallBusinessEnded},
      {"small-business", {"previous-year-over"}, std::nullopt},
      {"standard", {"year-over-25k"}, std::nullopt},
  };
  for (const auto& c : cases) {
    ClosingInputs inputs{.taxModel = c.taxModel};
    inputs.yearReport.smallBusiness = {.findings = c.warnings, .yearTotalCents = 2'500'001};
    const auto checks = german_closing_checks(inputs);
    const ClosingCheck* limit = find(checks, ClosingCheckCode::smallBusinessLimit);
    const ClosingCheck* ended = find(checks, ClosingCheckCode::smallBusinessEnded);
    // The code under test adds at most one of the two, so taking whichever exists is enough to
    // compare.
    const ClosingCheck* found = limit ? limit : ended;
    ASSERT_EQ(found ? std::optional(found->code) : std::nullopt, c.code) << c.taxModel;
    if (found) {
      EXPECT_EQ(found->state, ClosingState::open);
      EXPECT_EQ(found->cents, 2'500'001);
    }
  }
}

// The first two rows sit one cent apart around the allowance. The third has a preview without a
// profit, so the figure of the report is used. In the last, a single cent carried forward is
// enough despite a profit of 100 cents.
TEST(ClosingChecks, the_trade_tax_return_needs_a_look_above_the_allowance_or_with_a_loss_carried_forward) {
  const struct {
    std::optional<std::int64_t> previewProfit;
    std::int64_t reportProfit;
    std::int64_t carryforward;
    ClosingState state;
  } cases[] = {
      {2'450'000, 0, 0, ClosingState::done},
      {2'450'001, 0, 0, ClosingState::check},
      {std::nullopt, 2'450'001, 0, ClosingState::check},
      {100, 0, 1, ClosingState::check},
  };
  for (const auto& c : cases) {
    ClosingInputs inputs{.taxModel = "standard", .lossCarryforwardCents = c.carryforward, .trade = true};
    inputs.euerPreview = EuerPreview{.profitCents = c.previewProfit};
    inputs.yearReport.profitCents = c.reportProfit;
    const auto checks = german_closing_checks(inputs);
    const ClosingCheck* check = find(checks, ClosingCheckCode::tradeTaxReturn);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->state, c.state) << c.reportProfit << " " << c.carryforward;
    // The amount shown must be the same profit that decided the state.
    EXPECT_EQ(check->cents, c.previewProfit.value_or(c.reportProfit));
  }
}

// Missing inputs are a reason to look, not an error, so the count stays 0 in both cases.
TEST(ClosingChecks, year_inputs_recorded_without_error_are_done_and_missing_ones_need_a_look) {
  for (const bool recorded : {true, false}) {
    const auto checks = german_closing_checks({.yearInputsRecorded = recorded});
    const ClosingCheck* check = find(checks, ClosingCheckCode::yearInputs);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->state, recorded ? ClosingState::done : ClosingState::check);
    EXPECT_EQ(check->count, 0u);
  }
}

// The five open bank lines are there to show that the list of accounts decides, not the number of
// lines.
TEST(ClosingChecks, without_bank_accounts_there_is_no_bank_check) {
  const auto checks = german_closing_checks({.openBankLines = 5});
  EXPECT_EQ(find(checks, ClosingCheckCode::bankOpen), nullptr);
  EXPECT_EQ(find(checks, ClosingCheckCode::bankBalance), nullptr);
}

// A row has to pass both limits. 300,000 to 160,000 moves 140,000, less than half; 50,000 to
// 140,000 moves 90,000, less than the fixed limit. A previous sum of 0 leaves just the fixed
// limit, and negative sums are compared by size.
TEST(PreviousYearLines, a_line_is_listed_when_it_moved_by_a_thousand_euros_and_half_its_previous_sum) {
  const struct {
    std::int64_t previous;
    std::int64_t current;
    bool listed;
  } cases[] = {
      {300'000, 150'000, true}, {300'000, 160'000, false},  {50'000, 140'000, false},
      {0, 100'000, true},       {-300'000, -150'000, true},
  };
  for (const auto& c : cases) {
    const auto lines =
        previous_year_lines(preview_of({{"140", c.current}}), preview_of({{"140", c.previous}}));
    EXPECT_EQ(lines.size(), c.listed ? 1u : 0u) << c.previous << " -> " << c.current;
  }
}

TEST(PreviousYearLines, sums_per_code_keeps_the_ten_largest_moves_and_takes_labels_from_this_year_first) {
  // The code "100" appears twice, so its sum of 2,000,000 proves that lines are added up per code.
  std::vector<std::pair<std::string, std::int64_t>> current{{"100", 1'000'000}, {"100", 1'000'000}};
  // Gives codes 201 to 211 the sums 200,000 to 1,200,000, all new this year. Together with 100 and
  // 300, thirteen codes pass the limits, three more than are kept.
  for (int i = 1; i <= 11; ++i) current.emplace_back(std::to_string(200 + i), 100'000 * (i + 1));
  EuerPreview previous = preview_of({{"100", 100'000}, {"300", 500'000}});
  // A different label in the previous year shows that the label of the current year is the one
  // kept.
  previous.lines.front().label = "Vorjahr";
  const auto lines = previous_year_lines(preview_of(current), previous);
  std::vector<std::string> codes;
  for (const records::ClosingLine& line : lines) codes.push_back(line.code);
  // 204 and 300 both moved by 5,000 euros and keep their code order; 203 and below drop out.
  EXPECT_EQ(codes,
            (std::vector<std::string>{"100", "211", "210", "209", "208", "207", "206", "205", "204", "300"}));
  EXPECT_EQ(lines.front().cents, 2'000'000);
  EXPECT_EQ(lines.front().previousCents, 100'000);
  EXPECT_EQ(lines.front().label, "Zeile 100");
  // Code 300 exists only in the previous year, so its current sum is 0 and its label comes from
  // there.
  EXPECT_EQ(lines.back().cents, 0);
  EXPECT_EQ(lines.back().label, "Zeile 300");

  // The same previews through the full checklist: the count is that of the shortened list, 10 and
  // not 13.
  ClosingInputs inputs{.euerPreview = preview_of(current), .previousPreview = previous};
  const auto checks = german_closing_checks(inputs);
  const ClosingCheck* check = find(checks, ClosingCheckCode::previousYear);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->count, 10u);
  EXPECT_EQ(check->state, ClosingState::check);
}

}  // namespace
}  // namespace moraven::country::de
