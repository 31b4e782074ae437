/*
 * Compares a fiscal year's finished allowance lines with its payment and depreciation rows, and
 * appends a warning where a limit is passed or two entries do not fit together. The entry point
 * year_review_hints looks up the year's company car, which decides which car checks run, and then
 * runs the interest and asset checks in either case. The helpers share no state: they read the
 * rows and push to the caller's list. The allowance lines must therefore be computed before the
 * review starts.
 */
#include "accounting/allowance_lines.hpp"

// The warnings of a fiscal year's review about car costs, commuting, debt
// interest and fixed assets.

#include <algorithm>
#include <set>
#include <tuple>

#include "accounting/allowance_lines_car.hpp"
#include "accounting/allowance_lines_rows.hpp"
#include "i18n/format.hpp"
#include "i18n/translate.hpp"
#include "records/money.hpp"
#include "tax/cents.hpp"
#include "tax/period_names.hpp"
#include "tax/profile_settings.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::accounting {

namespace {

// 4,500 EUR. The comparison is strict, so a sum of exactly 450,000 cents gives no warning and
// 450,001 does.
constexpr std::int64_t commute_cap_cents = 450'000;
constexpr std::int64_t debt_interest_limit_cents = 205'000;

// Gives 0 both when no line has the kind and when its lines cancel out. The saturating addition
// keeps an extreme sum at the limit of the type instead of overflowing.
std::int64_t cents_of_kind(std::span<const AllowanceLine> lines, std::string_view id) {
  std::int64_t sum = 0;
  for (const AllowanceLine& line : lines)
    if (line.kind.id == id) sum = tax::add_saturating(sum, line.cents);
  return sum;
}

// The message translated twice, with the year's name of each language and
// the other values.
template <class Values>
IssueTexts texts_of(std::string_view key, Values values) {
  // The callback runs twice, so it must not use up what it captures. The interface language comes
  // first and German second, the order of the fields in IssueTexts.
  return {values(key, i18n::interface_language()), values(key, i18n::Language::de)};
}

IssueTexts texts_with_year(std::string_view key, const AllowanceYear& year) {
  return texts_of(key, [&](std::string_view message_key, i18n::Language language) {
    return i18n::translate(language, message_key, {{"year", year_name(language, year)}});
  });
}

// An expense of the receipt's own whose EÜR date lies in the year.
bool own_expense_in_year(const tax::SettledReceipt& row, const tax::FiscalYearSettings& settings,
                         const tax::TextRange& range) {
  return !is_derived_row(row) && row.receipt.kind == "expense" && euer_date_within(row, settings, range);
}

// Works in two passes, because a payment can only be judged once the costs of the year's other
// leasing payments are known.
void car_leasing_period_hints(std::span<const tax::SettledReceipt> rows,
                              const tax::FiscalYearSettings& settings, const tax::TextRange& range,
                              std::vector<ReadinessIssue>& warnings) {
  struct Leasing {
    // Points into the caller's rows, which must stay in place while the list is in use.
    const tax::SettledReceipt* row;
    std::optional<std::string> paymentId;
    std::int64_t cost;
  };
  std::vector<Leasing> collected;
  for (const tax::SettledReceipt& row : rows) {
    if (!own_expense_in_year(row, settings, range) || row.receipt.category != car_leasing_category) continue;
    // A payment whose cost cannot be worked out is left out entirely: it gets no warning and is no
    // yardstick for the others.
    if (std::optional<std::int64_t> cost = tax::gross_less_input_vat_eur_cents(row))
      collected.push_back({&row, payment_id_of(row), *cost});
  }
  for (const Leasing& leasing : collected) {
    // A payment with a service period needs no warning, but it stays in the list and still counts
    // when the others are compared.
    if (leasing.row->receipt.serviceEndDate) continue;
    std::optional<std::int64_t> smallest_other;
    for (const Leasing& other : collected) {
      // Skips the payment itself. Both ids must match, so two instalments of one receipt with
      // different payment ids are compared with each other.
      if (other.paymentId == leasing.paymentId && other.row->receipt.id == leasing.row->receipt.id) continue;
      smallest_other = std::min(smallest_other.value_or(other.cost), other.cost);
    }
    // The cost must stay below twice the smallest other one: beside 400 EUR, 799 EUR passes and
    // 800 EUR is reported. A lone payment has no other to compare with and is reported too.
    bool like_the_others =
        smallest_other && leasing.cost < tax::add_saturating(*smallest_other, *smallest_other);
    if (!like_the_others)
      push_issue(warnings, "car-leasing-period", issue_texts("core-accounting.carLeasingPeriod"),
                 leasing.row->receipt.id);
  }
}

// Adds up the business share of the year's interest payments, leaving out those that belong to the
// financing of an asset.
std::int64_t debt_interest_cents(const AllowanceSources& sources, const tax::FiscalYearSettings& settings,
                                 const tax::TextRange& range) {
  std::set<std::string> financing_ids = asset_financing_entry_ids(sources.state, sources.rows);
  std::int64_t sum = 0;
  for (const tax::SettledReceipt& row : sources.rows) {
    if (!own_expense_in_year(row, settings, range) || row.receipt.category != debt_interest_category)
      continue;
    std::optional<std::string> payment_id = payment_id_of(row);
    // An interest row is left out only if it is marked as a financing repayment and its payment id
    // is among the assets' financing entries. The mark alone is not enough, so interest on any
    // other loan still counts.
    if (row.financingRepayment && payment_id && financing_ids.contains(*payment_id)) continue;
    sum = tax::add_saturating(sum, tax::business_share_eur_cents(row).value_or(0));
  }
  return sum;
}

// The fiscal year of the earliest payment of a receipt without an asset.
std::optional<tax::TextRange> first_year_with_payments(std::span<const tax::SettledReceipt> rows,
                                                       const tax::FiscalYearSettings& settings) {
  std::optional<tax::TextRange> first;
  for (const tax::SettledReceipt& row : rows) {
    // Payments for assets are passed over, since an old asset's own purchase would otherwise move
    // the first year back to its acquisition and hide the warning about it.
    if (row.receipt.asset || !row.paymentDate) continue;
    std::optional<tax::TextRange> year = tax::fiscal_year_range_of_date(settings, *row.paymentDate);
    // Compares the start and then the end as text, which for ISO dates is the order in time.
    if (year && (!first || std::tie(year->from, year->to) < std::tie(first->from, first->to))) first = year;
  }
  return first;
}

// Runs three independent checks on each asset, so one asset can get several warnings.
void fixed_asset_hints(const AllowanceYear& year, std::span<const DepreciationRow> depreciation,
                       std::span<const tax::SettledReceipt> rows, std::vector<ReadinessIssue>& warnings) {
  tax::FiscalYearSettings settings = tax::fiscal_settings_of(year.profile);
  std::optional<tax::TextRange> first_year = first_year_with_payments(rows, settings);
  const tax::TextRange degressive_window{"2025-07-01", "2027-12-31"};
  for (const DepreciationRow& asset : depreciation) {
    const std::string& acquired = asset.acquisitionDate;
    bool acquired_in_year = year.range.contains(acquired);
    if (asset.method == DepreciationMethod::linear && asset.kennzahl == "130" && acquired_in_year &&
        degressive_window.contains(acquired))
      push_issue(warnings, "degressive-afa", issue_texts("core-accounting.degressiveAfa"), asset.receiptId);

    // An asset with neither depreciation nor remaining value in its row has no effect on the
    // year's figures and is not reported.
    bool written_off = asset.depreciationCents != 0 || asset.restValueCents != 0;
    // Measured against the first day of that fiscal year, not the first payment: with a first
    // payment on 2024-05-01 in a calendar year, an asset of 2024-02-01 is silent and one of
    // 2023-09-01 is reported.
    if (first_year && written_off && acquired < first_year->from) {
      std::optional<tax::Period> books_start = tax::fiscal_year_of_month_key(settings, first_year->from);
      IssueTexts texts =
          texts_of("core-accounting.assetBeforeBooks", [&](std::string_view key, i18n::Language language) {
            // Falls back to the plain start date when no period can be formed from it.
            std::string first =
                books_start ? tax::period_label(*books_start, language, settings) : first_year->from;
            return i18n::translate(language, key,
                                   {{"acquired", i18n::format_date(language, acquired)}, {"first", first}});
          });
      push_issue(warnings, "asset-before-books", std::move(texts), asset.receiptId);
    }

    // The depreciation row is matched to a payment row by receipt id to reach the tax case and the
    // VAT amounts. An asset without a payment row skips the check below.
    auto receipt_row = std::find_if(rows.begin(), rows.end(), [&](const tax::SettledReceipt& row) {
      return row.receipt.id == asset.receiptId;
    });
    // The test against the end must come before the row is read. Both amounts are rounded to whole
    // cents, so that tiny floating-point differences do not pass for missing input VAT.
    if (acquired_in_year && receipt_row != rows.end() && receipt_row->receipt.taxCase == "reverse-charge" &&
        records::round_to_cents(receipt_row->receipt.deductibleVatAmount * 100) <
            records::round_to_cents(receipt_row->receipt.vatAmount * 100))
      push_issue(warnings, "asset-reverse-charge", issue_texts("core-accounting.assetReverseCharge"),
                 asset.receiptId);
  }
}

}  // namespace

// Appends to the warnings without clearing them, so the caller can collect from several sources in
// one list.
void year_review_hints(const records::AccountingProfile& profile, std::string_view key,
                       std::string_view first_day, std::string_view last_day,
                       std::span<const AllowanceLine> lines, const AllowanceSources& sources,
                       std::span<const DepreciationRow> depreciation, std::vector<ReadinessIssue>& warnings) {
  AllowanceYear year{profile, key, {std::string(first_day), std::string(last_day)}};
  tax::FiscalYearSettings settings = tax::fiscal_settings_of(profile);
  auto entry = profile.years.find(std::string(key));
  // Null when the profile has no entry for the year or the entry has no car. Otherwise it points
  // into the profile.
  const records::CompanyCar* car =
      entry != profile.years.end() && entry->second.companyCar ? &*entry->second.companyCar : nullptr;

  if (!car) {
    bool car_costs =
        std::any_of(sources.rows.begin(), sources.rows.end(), [&](const tax::SettledReceipt& row) {
          return own_expense_in_year(row, settings, year.range) && is_car_cost_category(row.receipt.category);
        });
    if (cents_of_kind(lines, "kz147") != 0 && car_costs)
      push_issue(warnings, "car-costs-and-kilometers",
                 texts_with_year("core-accounting.carCostsAndKilometers", year));
    if (cents_of_kind(lines, "kz176") > commute_cap_cents)
      push_issue(warnings, "commute-cap", texts_with_year("core-accounting.commuteCap", year));
  } else {
    // Only the method without a logbook counts the commute by months, so a logbook car gets no
    // question about them.
    if (!car->logbook && cents_of_kind(lines, "kz142") != 0) {
      std::uint64_t months = car_months(*car, year.range).size();
      push_issue(warnings, "car-commute-months",
                 texts_of("core-accounting.carCommuteMonths",
                          [&](std::string_view message_key, i18n::Language language) {
                            // The count selects the wording as well as being shown in it, so the
                            // text is built per language from the number.
                            return i18n::translate_count(language, message_key, months);
                          }));
    }
    car_leasing_period_hints(sources.rows, settings, year.range, warnings);
  }
  if (debt_interest_cents(sources, settings, year.range) > debt_interest_limit_cents)
    push_issue(warnings, "debt-interest-sz", texts_with_year("core-accounting.debtInterestSz", year));
  fixed_asset_hints(year, depreciation, sources.rows, warnings);
}

}  // namespace moraven::accounting
