/*
 * Turns the gathered figures of one business year into an ordered list of checks, each with a
 * state, a count and sometimes an amount. german_closing_checks walks the inputs in a fixed order
 * and appends as it goes; a check whose condition does not hold is left out of the list, not
 * reported as done. The helpers above it settle single checks, and previous_year_lines compares
 * two EÜR previews and supplies the lines of the previous-year check. Nothing is kept between
 * calls.
 */
#include "country/de/closing.hpp"

#include <algorithm>
#include <map>
#include <string_view>

#include "tax/cents.hpp"

namespace moraven::country::de {

namespace {

using records::ClosingCheck;
using records::ClosingCheckCode;
using records::ClosingState;

// Inclusive limit: a move of exactly 100,000 cents is still large, because only smaller ones are
// dropped.
constexpr std::int64_t kLargeChangeCents = 100'000;
constexpr std::size_t kMostChangedLines = 10;
constexpr std::int64_t kTradeTaxAllowanceCents = 2'450'000;

// A negative figure becomes 0; a bare cast would wrap it to a huge unsigned count and open the
// check.
std::uint64_t count_of(std::int64_t value) { return value > 0 ? static_cast<std::uint64_t>(value) : 0; }

ClosingCheck open_when_found(ClosingCheckCode code, std::uint64_t count) {
  return ClosingCheck{
      .code = code, .state = count > 0 ? ClosingState::open : ClosingState::done, .count = count};
}

// These issues get a check of their own at the end of the list, so review_issues takes them out of
// its count. Without a preview there are none.
std::uint64_t degressive_issues(const std::optional<records::EuerPreview>& preview) {
  if (!preview) return 0;
  return static_cast<std::uint64_t>(
      std::ranges::count(preview->issues, "degressive-afa", &records::ReviewIssue::code));
}

// The subtraction cannot wrap, since the degressive issues are a subset of all issues of the same
// preview.
std::uint64_t review_issues(const std::optional<records::EuerPreview>& preview) {
  return preview ? preview->issues.size() - degressive_issues(preview) : 0;
}

bool has_warning(const tax::SmallBusinessCheck& check, std::string_view code) {
  return std::ranges::find(check.findings, code) != check.findings.end();
}

// The order matters because findings can hold several codes: with both "year-over-25k" and
// "year-over-100k" the stronger result wins, and at most one check comes out. Other findings give
// no check.
std::optional<ClosingCheckCode> small_business_code(const tax::SmallBusinessCheck& check) {
  if (has_warning(check, "year-over-100k") || has_warning(check, "founding-year-over-25k"))
    return ClosingCheckCode::smallBusinessEnded;
  if (has_warning(check, "year-over-25k")) return ClosingCheckCode::smallBusinessLimit;
  return std::nullopt;
}

// A recorded error outranks the recorded flag: it opens the check with a count of 1. Without an
// error, inputs not yet recorded only ask for a look and the count stays 0.
ClosingCheck year_inputs_check(const ClosingInputs& inputs) {
  ClosingCheck check{.code = ClosingCheckCode::yearInputs};
  if (inputs.yearReport.yearInputsError) {
    check.state = ClosingState::open;
    check.count = 1;
  } else {
    check.state = inputs.yearInputsRecorded ? ClosingState::done : ClosingState::check;
  }
  return check;
}

// The profit of the preview takes precedence; the year report steps in when there is no preview or
// the preview has no profit. The comparison is strict, so 2,450,000 cents is done and 2,450,001
// needs a look, while a loss carried forward asks for a look at any profit.
ClosingCheck trade_tax_check(const ClosingInputs& inputs) {
  const std::int64_t profit = inputs.euerPreview && inputs.euerPreview->profitCents
                                  ? *inputs.euerPreview->profitCents
                                  : inputs.yearReport.profitCents;
  const bool worth_a_look = inputs.lossCarryforwardCents > 0 || profit > kTradeTaxAllowanceCents;
  return ClosingCheck{.code = ClosingCheckCode::tradeTaxReturn,
                      .state = worth_a_look ? ClosingState::check : ClosingState::done,
                      .cents = profit};
}

// Per EÜR line code its summed cents and the label of its first line.
struct CodeSum {
  std::string label;
  std::int64_t cents = 0;
  std::int64_t previousCents = 0;
};

}  // namespace

// Works in three steps: sum both years per line code, keep the codes that moved enough, then sort
// by the size of the move and cut the list. A code found in one year only counts as 0 in the
// other.
std::vector<records::ClosingLine> previous_year_lines(const records::EuerPreview& current,
                                                      const records::EuerPreview& previous) {
  // The ordered map yields the codes in ascending order, which the stable sort below keeps for
  // moves of equal size.
  std::map<std::string, CodeSum> sums;
  // The member pointer selects which year's sum a preview adds to, so both years share one loop.
  const auto add = [&](const records::EuerPreview& preview, std::int64_t CodeSum::*cents) {
    for (const records::EuerLine& line : preview.lines) {
      if (!line.code) continue;
      // try_emplace leaves an existing entry alone, so the first label seen stays. Adding the
      // current year first makes its labels win over those of the previous year.
      auto [entry, added] = sums.try_emplace(*line.code, CodeSum{line.label});
      entry->second.*cents = tax::add_saturating(entry->second.*cents, line.cents);
    }
  };
  add(current, &CodeSum::cents);
  add(previous, &CodeSum::previousCents);

  struct Change {
    records::ClosingLine line;
    std::uint64_t difference = 0;
  };
  std::vector<Change> changes;
  for (const auto& [code, sum] : sums) {
    // Saturating arithmetic keeps extreme sums from overflowing, and the magnitude treats a rise
    // and a fall alike.
    const std::uint64_t difference = tax::magnitude(tax::sub_saturating(sum.cents, sum.previousCents));
    // From 300,000 to 150,000 the difference is 150,000 and the limit 300,000 - 150,000, so the
    // line stays; at 160,000 the difference is 140,000 and it drops out. An odd previous sum
    // rounds the limit up. With a previous sum of 0 only the fixed limit counts.
    const std::uint64_t previous_size = tax::magnitude(sum.previousCents);
    // At least half the previous sum, without doubling past the 64-bit limit.
    if (difference < static_cast<std::uint64_t>(kLargeChangeCents) ||
        difference < previous_size - previous_size / 2)
      continue;
    changes.push_back({{code, sum.label, sum.cents, sum.previousCents}, difference});
  }
  std::ranges::stable_sort(changes, std::greater{}, &Change::difference);
  // The cut has to follow the sort, or large moves under late codes would be lost.
  if (changes.size() > kMostChangedLines) changes.resize(kMostChangedLines);
  std::vector<records::ClosingLine> lines;
  for (Change& change : changes) lines.push_back(std::move(change.line));
  return lines;
}

// The order of the push_back calls is the order of the result, and the tests pin it.
std::vector<ClosingCheck> german_closing_checks(const ClosingInputs& inputs) {
  const ClosingYearFigures& year = inputs.yearReport;
  const bool standard = inputs.taxModel == "standard";
  std::vector<ClosingCheck> checks;
  checks.push_back(open_when_found(ClosingCheckCode::review, review_issues(inputs.euerPreview)));
  checks.push_back(open_when_found(ClosingCheckCode::unconfirmed, count_of(year.unconfirmedCount)));
  checks.push_back(open_when_found(ClosingCheckCode::paymentConflicts, count_of(year.paymentConflictCount)));
  checks.push_back(open_when_found(ClosingCheckCode::foreignCurrency, count_of(year.foreignCurrencyCount)));
  if (year.openIncomeCount > 0)
    checks.push_back({.code = ClosingCheckCode::openIncome,
                      .state = ClosingState::check,
                      .count = count_of(year.openIncomeCount),
                      .cents = year.openIncomeCents});
  if (!inputs.bankAccounts.empty()) {
    checks.push_back(open_when_found(ClosingCheckCode::bankOpen, count_of(inputs.openBankLines)));
    // Dates in the form YYYY-MM-DD sort as text in calendar order, so a string comparison is
    // enough. An account without a date counts as incomplete.
    const auto incomplete = static_cast<std::uint64_t>(std::ranges::count_if(
        inputs.bankAccounts,
        [&](const std::optional<std::string>& until) { return !until || *until < inputs.periodEnd; }));
    checks.push_back({.code = ClosingCheckCode::bankBalance,
                      .state = incomplete > 0 ? ClosingState::check : ClosingState::done,
                      .count = incomplete});
  }
  checks.push_back(year_inputs_check(inputs));
  if (year.assetItems > 0 || year.assetIssues > 0)
    checks.push_back(open_when_found(ClosingCheckCode::assets, year.assetIssues));
  // Open returns are listed under any tax model; with none open, the check still appears as done
  // under the standard model.
  if (inputs.openVatReturns > 0 || standard)
    checks.push_back(open_when_found(ClosingCheckCode::vatReturns, count_of(inputs.openVatReturns)));
  if (standard && inputs.vatAnnualBalance)
    checks.push_back({.code = ClosingCheckCode::vatAnnual,
                      .state = *inputs.vatAnnualBalance != 0 ? ClosingState::check : ClosingState::done,
                      .cents = inputs.vatAnnualBalance});
  // Both previews are needed; with one missing the check is left out, as every line would
  // otherwise look like a change from or to 0.
  if (inputs.previousPreview && inputs.euerPreview) {
    ClosingCheck check{.code = ClosingCheckCode::previousYear,
                       .lines = previous_year_lines(*inputs.euerPreview, *inputs.previousPreview)};
    // Counts the lines after the cut, so it does not go above ten.
    check.count = check.lines.size();
    check.state = check.lines.empty() ? ClosingState::done : ClosingState::check;
    checks.push_back(std::move(check));
  }
  if (inputs.taxModel == "small-business")
    if (const auto code = small_business_code(year.smallBusiness))
      checks.push_back(
          {.code = *code, .state = ClosingState::open, .cents = year.smallBusiness.yearTotalCents});
  if (inputs.trade) checks.push_back(trade_tax_check(inputs));
  if (const std::uint64_t degressive = degressive_issues(inputs.euerPreview); degressive > 0)
    checks.push_back(
        {.code = ClosingCheckCode::degressiveAfa, .state = ClosingState::check, .count = degressive});
  return checks;
}

}  // namespace moraven::country::de
