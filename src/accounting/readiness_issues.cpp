/*
 * Runs a fixed series of checks on a period as a whole and appends what they find to two lists
 * owned by the caller, blockers and warnings. check_period_setup drives the helpers above it,
 * which read the review and the setup without changing them and pass nothing to each other. Checks
 * that make sense for a complete fiscal year run only in a fiscal-year review; the others run for
 * every period. A failed allowance computation does not end the run: it becomes a blocker where it
 * matters, and the later checks work with an empty list of lines.
 */
#include "accounting/readiness_issues.hpp"

// The findings before the receipts: what the fiscal year, its allowances,
// the settings and the payment histories of the period stand in the way of.

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "accounting/allowance_lines_rows.hpp"
#include "accounting/datev_checks.hpp"
#include "accounting/depreciation_assets.hpp"
#include "accounting/readiness_issues_text.hpp"
#include "i18n/translate.hpp"
#include "settlements/history.hpp"
#include "tax/dates.hpp"
#include "tax/period_names.hpp"

namespace moraven::accounting {

namespace {

// Passes on the problems the depreciation run has already worded, then asks about vehicles. A row
// gets the electric-car warning only if its category belongs to the "Kfz" group, it is not written
// off by the gwg method and it is not marked electric yet. Outside a fiscal-year review neither is
// raised.
void push_depreciation_issues(const ReadinessReview& review, const PeriodSetup& setup,
                              std::vector<ReadinessIssue>& blockers, std::vector<ReadinessIssue>& warnings) {
  if (!review.scope.fiscalYearReview) return;
  for (const AssetIssue& issue : setup.depreciation.issues)
    push_issue(blockers, issue.code, issue.message, issue.messageDe, issue.receiptId);
  for (const DepreciationRow& row : setup.depreciation.rows) {
    std::optional<AssetCategory> group = asset_group_of_category(row.category);
    if (!group || group->group != "Kfz" || row.method == DepreciationMethod::gwg || row.electric) continue;
    push_issue(warnings, "asset-electric", issue_texts("core-accounting.assetElectric"), row.receiptId);
  }
}

// The pointer leads into the profile's own map and is null for a year without inputs, so callers
// must test it and must not keep it beyond the profile.
const records::YearInputs* year_inputs_of(const records::AccountingProfile& profile, const std::string& key) {
  auto found = profile.years.find(key);
  return found == profile.years.end() ? nullptr : &found->second;
}

// A year without any inputs counts as a year without a company car.
bool has_company_car(const records::YearInputs* inputs) { return inputs && inputs->companyCar; }

// A failed allowance computation matters unless the fiscal year ends after
// the period and the year has no company car whose figures could be missing.
void push_allowance_failure(const ReadinessReview& review, const PeriodSetup& setup,
                            std::vector<ReadinessIssue>& blockers) {
  if (setup.allowanceLines) return;
  const ReviewScope& scope = review.scope;
  // For a calendar fiscal year, a review of March does not contain December 31, so the failure is
  // passed over unless the year has a company car; a review of December raises it in either case.
  bool year_ends_in_period = scope.period.contains(scope.fiscalYear.to);
  if (!year_ends_in_period && !has_company_car(year_inputs_of(review.profile, scope.fiscalYearKey))) return;
  push_issue(blockers, "allowance-year", setup.allowanceLines.error());
}

// The previous fiscal year's company car was kept up to its last month,
// and this year has no company car.
void push_company_car_missing(const ReadinessReview& review, std::vector<ReadinessIssue>& warnings) {
  const ReviewScope& scope = review.scope;
  if (has_company_car(year_inputs_of(review.profile, scope.fiscalYearKey))) return;
  // The last day of the previous fiscal year is found by stepping back one day from the start of
  // this one: 2024-01-01 gives 2023-12-31. An unreadable start date or an unknown previous year
  // ends the check without a finding.
  std::optional<tax::Date> start = tax::parse_iso_date(scope.fiscalYear.from);
  if (!start) return;
  std::string day_before = tax::format_iso_date(tax::add_days(*start, -1));
  std::optional<tax::Period> previous = tax::fiscal_year_of_month_key(scope.settings, day_before);
  if (!previous) return;
  const records::YearInputs* inputs = year_inputs_of(review.profile, tax::period_key(*previous));
  // Compares the car's last month, padded to two digits, with the month part of that day. After a
  // year ending on 2023-12-31 a car kept to month 12 matches "12" and is asked about; one given up
  // in month 9 yields "09" and is taken as ended on purpose.
  if (!has_company_car(inputs) ||
      fmt::format("{:02}", unsigned{inputs->companyCar->toMonth}) != day_before.substr(5, 2))
    return;
  push_issue(warnings, "company-car-missing", issue_texts_by([&](i18n::Language language) {
               return i18n::translate(
                   language, "core-accounting.companyCarMissing",
                   {{"year", tax::period_display_name(language, scope.fiscalYearKey, scope.settings,
                                                      tax::NameMode::short_name)}});
             }));
}

// Warns when a fiscal year has both an allowance line with one of the two numbers below and an
// expense in the category "Arbeitszimmer" dated in that year. One match on each side is enough,
// and without allowance lines the rows are not searched.
void push_home_office_twice(const ReadinessReview& review, std::span<const AllowanceLine> lines,
                            std::vector<ReadinessIssue>& warnings) {
  bool flat_rate = std::ranges::any_of(lines, [](const AllowanceLine& line) {
    return line.kind.kennzahl == "163" || line.kind.kennzahl == "172";
  });
  if (!flat_rate) return;
  bool study = std::ranges::any_of(review.rows, [&](const tax::SettledReceipt& row) {
    return row.receipt.kind == "expense" && row.receipt.category == "Arbeitszimmer" &&
           euer_date_within(row, review.scope.settings, review.scope.fiscalYear);
  });
  if (study) push_issue(warnings, "home-office-twice", issue_texts("core-accounting.homeOfficeTwice"));
}

void push_short_fiscal_year(const ReadinessReview& review, std::vector<ReadinessIssue>& warnings) {
  auto label = [&](i18n::Language language) {
    return tax::period_label(review.period, language, review.scope.settings);
  };
  // The prefix is German, so the German label is tested even when the interface runs in another
  // language; the message then uses the label of its own language.
  if (!label(i18n::Language::de).starts_with("Rumpf")) return;
  push_issue(warnings, "short-fiscal-year", issue_texts_by([&](i18n::Language language) {
               return i18n::translate(language, "core-accounting.shortFiscalYearInDatev",
                                      {{"period", label(language)}});
             }));
}

// The invoice profile names the business and its tax number or VAT id.
bool has_company_data(const std::optional<records::Value>& invoice_profile) {
  if (!invoice_profile) return false;
  const records::Value* sender = invoice_profile->find("sender");
  bool named = sender && has_text(sender->find("name"));
  return named && (has_text(invoice_profile->find("taxNumber")) || has_text(invoice_profile->find("vatId")));
}

// Whether a settlement entry of a receipt of the period set, dated in the
// period, satisfies `needs`.
template <class Needs>
bool period_entry_needs(const ReadinessReview& review, const PeriodSetup& setup, Needs&& needs) {
  // The settlements are keyed by receipt id. An entry has to pass all three tests itself: a
  // receipt of the period with a matching entry dated outside it does not count. The search stops
  // at the first hit.
  for (const auto& [id, settlement] : review.state.settlements)
    for (const records::Entry& entry : settlement.entries)
      if (review.scope.period.contains(entry.date) && needs(entry) && setup.periodSet.contains(id)) return true;
  return false;
}

// Each missing setting is reported once, however many entries need it. The country and the company
// data are required of every period, while the clearing and cash accounts are asked for only if
// they are blank and an entry of the period would be booked through them.
void push_setting_issues(const ReadinessReview& review, const PeriodSetup& setup,
                         std::vector<ReadinessIssue>& blockers) {
  const records::AccountingProfile& profile = review.profile;
  if (profile.country != "DE")
    push_issue(blockers, "elster-country", issue_texts("core-accounting.elsterCountry"), std::nullopt,
               ProfileField{"country", std::nullopt, std::nullopt});
  if (!has_company_data(setup.invoiceProfile))
    push_issue(blockers, "company-data", issue_texts("core-accounting.companyData"));
  bool via_clearing =
      is_blank(profile.clearingAccount) && period_entry_needs(review, setup, [](const records::Entry& e) {
        // Financing and repayment entries go through clearing regardless of their other fields; an
        // offset against another receipt does so only if it names no bank account.
        return e.kind == records::EntryKind::financing || e.kind == records::EntryKind::repayment ||
               (e.offsetReceiptId && !e.bankAccount);
      });
  if (via_clearing)
    push_issue(blockers, "datev-clearing", issue_texts("core-accounting.clearingAccountMissing"),
               std::nullopt, ProfileField{"clearingAccount", std::nullopt, std::nullopt});
  // A cash entry that also names a bank account does not need the cash account.
  bool in_cash =
      is_blank(profile.cashAccount) &&
      period_entry_needs(review, setup, [](const records::Entry& e) { return e.cash && !e.bankAccount; });
  if (in_cash)
    push_issue(blockers, "datev-cash", issue_texts("core-accounting.cashAccountMissing"), std::nullopt,
               ProfileField{"cashAccount", std::nullopt, std::nullopt});
}

// The conflicts of payment histories that reach into the period; a conflict
// about a receipt that is no longer live only asks the user to look.
void push_payment_conflicts(const ReadinessReview& review, const PeriodSetup& setup,
                            std::vector<ReadinessIssue>& blockers, std::vector<ReadinessIssue>& warnings) {
  const tax::TextRange& period = review.scope.period;
  // One conflict can raise several findings, one for each receipt it names that has a dated
  // payment item in the period. If it names two receipts and just one has such an item, the other
  // is left out.
  for (const settlements::PaymentConflict& conflict : review.state.conflicts) {
    for (const std::string& id : conflict.receiptIds) {
      if (!settlements::has_dated_item_in_range(setup.paymentEvents, id, period.from, period.to)) continue;
      bool live = std::ranges::any_of(review.liveReceipts,
                                      [&](const records::Receipt& receipt) { return receipt.id == id; });
      // The conflict brings its own two texts, the second serving as the German one. For a receipt
      // that is not live a general text is used instead.
      if (live)
        push_issue(blockers, "payment-conflict", conflict.message, conflict.baseMessage, id);
      else
        push_issue(warnings, "payment-unknown-receipt", issue_texts("core-accounting.paymentUnknownReceipt"),
                   id);
    }
  }
}

}  // namespace

void check_period_setup(const ReadinessReview& review, const PeriodSetup& setup,
                        std::vector<ReadinessIssue>& blockers, std::vector<ReadinessIssue>& warnings) {
  const ReviewScope& scope = review.scope;
  // Stays empty if the allowances could not be computed. Otherwise it is a view into the setup's
  // lines, which must outlive this call.
  std::span<const AllowanceLine> lines;
  if (setup.allowanceLines) lines = *setup.allowanceLines;

  push_depreciation_issues(review, setup, blockers, warnings);
  push_allowance_failure(review, setup, blockers);
  check_car_cost_cap(scope, lines, warnings);
  push_company_car_missing(review, warnings);
  // These compare figures of the complete fiscal year, so a month or quarter would not give them
  // enough to judge by.
  if (scope.fiscalYearReview) {
    push_home_office_twice(review, lines, warnings);
    year_review_hints(review.profile, scope.fiscalYearKey, scope.fiscalYear.from, scope.fiscalYear.to, lines,
                      setup.allowanceSources, setup.depreciation.rows, warnings);
    push_short_fiscal_year(review, warnings);
  }
  if (setup.periodReceipts.empty())
    push_issue(warnings, "empty-period", issue_texts("core-accounting.emptyPeriod"));
  for (ReadinessIssue& issue : chart_settings(review.profile)) blockers.push_back(std::move(issue));
  push_setting_issues(review, setup, blockers);
  push_payment_conflicts(review, setup, blockers, warnings);
}

}  // namespace moraven::accounting
