/*
 * Selects payment rows for the reviewed scope and turns them into warnings, leaving the decision
 * on which date a payment is counted to the `tax` functions. Rows are chosen by payment date or by
 * counted date, depending on the pass, since a moved payment concerns two fiscal years. Texts are
 * built in lambdas that take the language, so dates, period names and year names are formatted
 * anew for each language. Nothing is kept between calls; findings are appended to the caller's
 * vector in the order the checks run.
 */
#include "accounting/review_checks.hpp"

// The review checks around a fiscal year's end: payments that the ten-day
// rule moves into another fiscal year, payments it may move, and the VAT
// payments missing from a year whose VAT returns show a balance.

#include <algorithm>
#include <string_view>
#include <tuple>

#include "accounting/allowance_lines_rows.hpp"
#include "i18n/format.hpp"
#include "i18n/labels.hpp"
#include "i18n/translate.hpp"
#include "tax/period_names.hpp"

namespace moraven::accounting {

namespace {

using records::Receipt;
using tax::SettledReceipt;
using tax::TextRange;

// False for payments of other taxes, which keeps them out of all three passes over moved payments.
bool is_vat_payment(const Receipt& receipt) { return receipt.taxPayment && receipt.taxPayment->tax == "vat"; }

// The fiscal year that contains the date's month; the empty range for no date.
TextRange fiscal_year_of(const tax::FiscalYearSettings& settings, const std::optional<std::string>& date) {
  // Two empty ranges compare equal, so moved_payment_warning rules out missing dates before it
  // compares the years of two dates.
  if (!date) return {};
  return tax::fiscal_year_range_of_date(settings, *date).value_or(TextRange{});
}

// The short name of the fiscal year that contains the date's month; empty when there is none.
std::string year_name_of_date(i18n::Language language, const tax::FiscalYearSettings& settings,
                              std::string_view date) {
  std::optional<tax::Period> year = tax::fiscal_year_of_month_key(settings, date);
  if (!year) return {};
  return tax::period_display_name(language, tax::period_key(*year), settings, tax::NameMode::short_name);
}

// The label of the tax payment's period; the text itself when it is no period key.
std::string tax_period_label(i18n::Language language, const tax::FiscalYearSettings& settings,
                             const std::optional<records::TaxPayment>& payment) {
  // The ten-day review fills this placeholder for all its receipts, including those without a tax
  // payment.
  if (!payment) return {};
  Result<tax::Period> period = tax::parse_period_key(payment->period);
  if (!period) return payment->period;
  return tax::period_label(*period, language, settings);
}

std::string date_text(i18n::Language language, const std::optional<std::string>& date) {
  return date ? i18n::format_date(language, *date) : std::string();
}

// From 9 days before the date to 10 days after it; none for a text that is no date.
std::optional<TextRange> ten_day_window(std::string_view date) {
  std::optional<tax::Date> day = tax::parse_iso_date(date);
  if (!day) return std::nullopt;
  // For 2025-12-31 this gives 2025-12-22 to 2026-01-10: the last ten days of the year, its final
  // day included, and the first ten of the next.
  return TextRange{tax::format_iso_date(tax::add_days(*day, -9)),
                   tax::format_iso_date(tax::add_days(*day, 10))};
}

// A payment that the ten-day rule counts in another fiscal year than the one it was paid in.
void moved_payment_warning(const ReviewScope& scope, const SettledReceipt& row,
                           std::vector<ReadinessIssue>& warnings) {
  if (!row.paymentDate) return;
  // Fiscal years are compared, not dates, as a counted date that differs within the same year
  // changes nothing for the review. A VAT payment for December 2025 made on 2026-01-08 is counted
  // in 2025 and passes this test. Callers may therefore hand in rows that were not moved.
  std::optional<std::string> euer = tax::euer_date(row, scope.settings);
  if (!euer || fiscal_year_of(scope.settings, euer) == fiscal_year_of(scope.settings, row.paymentDate))
    return;
  const Receipt& receipt = row.receipt;
  const std::string& paid = *row.paymentDate;
  bool income = receipt.kind == "income";
  // A tax payment is described by the period it is for, other receipts by their due date.
  if (receipt.taxPayment) {
    std::string_view key = income ? "core-accounting.taxRefundTenDay" : "core-accounting.taxPaymentTenDay";
    push_issue(warnings, "tax-payment-ten-day", issue_texts_by([&](i18n::Language language) {
                 return i18n::translate(
                     language, key,
                     {{"period", tax_period_label(language, scope.settings, receipt.taxPayment)},
                      {"paid", i18n::format_date(language, paid)},
                      {"year", year_name_of_date(language, scope.settings, *euer)}});
               }),
               receipt.id);
    return;
  }
  std::string_view key = income ? "core-accounting.incomeTenDay" : "core-accounting.expenseTenDay";
  push_issue(warnings, income ? "income-ten-day" : "expense-ten-day",
             issue_texts_by([&](i18n::Language language) {
               return i18n::translate(language, key,
                                      {{"due", date_text(language, receipt.dueDate)},
                                       {"paid", i18n::format_date(language, paid)},
                                       {"year", year_name_of_date(language, scope.settings, *euer)}});
             }),
             receipt.id);
}

void moved_payment_warnings(const ReviewScope& scope, std::span<const SettledReceipt> rows,
                            std::vector<ReadinessIssue>& warnings) {
  // This pass runs for periods of any length and goes by the payment day.
  for (const SettledReceipt& row : rows) {
    bool paid_in_period = row.paymentDate && scope.period.contains(*row.paymentDate);
    if (paid_in_period && (!row.receipt.taxPayment || is_vat_payment(row.receipt)))
      moved_payment_warning(scope, row, warnings);
  }
  if (!scope.fiscalYearReview) return;
  // Adds VAT payments counted in this year but paid in another. Rows both paid and counted in this
  // year also get here, but moved_payment_warning drops them because the two years are equal, so
  // none is reported twice.
  for (const SettledReceipt& row : rows) {
    if (is_vat_payment(row.receipt) && euer_date_within(row, scope.settings, scope.fiscalYear))
      moved_payment_warning(scope, row, warnings);
  }
  // The same search for receipts that are no tax payments. Those paid within the year were handled
  // by the first pass, so just the ones paid outside it are passed on.
  for (const SettledReceipt& row : rows) {
    bool paid_outside = row.paymentDate && !scope.fiscalYear.contains(*row.paymentDate);
    if (!row.receipt.taxPayment && paid_outside && euer_date_within(row, scope.settings, scope.fiscalYear))
      moved_payment_warning(scope, row, warnings);
  }
}

// Picks the text by what the receipt tells. The tax payment comes first, because its text speaks
// of a refund whatever else is set. After that the mark of recurrence, the service date and the
// due date decide; a marked receipt with both dates gets a text that depends on whether the fiscal
// year is the calendar year.
std::string_view ten_day_review_key(const Receipt& receipt, const tax::FiscalYearSettings& settings) {
  bool due = receipt.dueDate.has_value();
  bool service = receipt.serviceDate.has_value();
  if (receipt.taxPayment) return "core-accounting.tenDayRefund";
  if (!receipt.recurring) {
    if (!service)
      return due ? "core-accounting.tenDayWithoutServiceDue" : "core-accounting.tenDayWithoutService";
    return due ? "core-accounting.tenDayMayRecurDue" : "core-accounting.tenDayMayRecur";
  }
  if (!service) return due ? "core-accounting.tenDayRecurringDue" : "core-accounting.tenDayRecurring";
  if (!due) return "core-accounting.tenDayServiceWithoutDue";
  return settings.is_calendar_year() ? "core-accounting.tenDayAcrossTurnOfYear"
                                     : "core-accounting.tenDayAcrossFiscalYearEnd";
}

// Payments around the end of the reviewed fiscal year that the ten-day rule
// could count in the neighbouring year; shown in the reviews of both years.
void ten_day_review_warnings(const ReviewScope& scope, std::span<const SettledReceipt> rows,
                             std::vector<ReadinessIssue>& warnings) {
  const tax::FiscalYearSettings& settings = scope.settings;
  for (const SettledReceipt& row : rows) {
    std::optional<TextRange> other = tax::ten_day_rule_candidate_year(row, settings);
    if (!other) continue;
    TextRange paid_year = fiscal_year_of(settings, row.paymentDate);
    // Reports the row in the review of the year it was paid in and in that of the candidate year,
    // and in no other.
    if (scope.fiscalYear != paid_year && scope.fiscalYear != *other) continue;
    // Ranges are ordered by their ISO dates, which sort as text in order of time. A payment of
    // 2026-01-05 with 2025 as candidate takes 2025 here, so both reviews show the window around
    // the same year end.
    const TextRange& earlier =
        std::tie(paid_year.from, paid_year.to) <= std::tie(other->from, other->to) ? paid_year : *other;
    TextRange window = ten_day_window(earlier.to).value_or(TextRange{});
    const Receipt& receipt = row.receipt;
    std::string_view key = ten_day_review_key(receipt, settings);
    // The values cover all keys that ten_day_review_key can return; a text takes the ones it
    // names. A new key may need a new value here.
    push_issue(warnings, "ten-day-review", issue_texts_by([&](i18n::Language language) {
                 return i18n::translate(
                     language, key,
                     {{"period", tax_period_label(language, settings, receipt.taxPayment)},
                      {"paid", date_text(language, row.paymentDate)},
                      {"due", date_text(language, receipt.dueDate)},
                      {"from", i18n::format_date(language, window.from)},
                      {"start", tax::format_day_month(language, window.from)},
                      {"end", tax::format_day_month(language, window.to)},
                      {"paidYear", year_name_of_date(language, settings, row.paymentDate.value_or(""))},
                      {"other", year_name_of_date(language, settings, other->from)}});
               }),
               receipt.id);
  }
}

// Lower-cases the vendor and looks for the word anywhere in it, so "FINANZAMT" and "Zahlung an das
// Finanzamt" both match.
bool names_tax_office(const Receipt& receipt) {
  return i18n::lower_case(receipt.vendor).find("finanzamt") != std::string::npos;
}

// A fiscal year whose VAT returns show an amount payable or refundable but
// no VAT payment counted in it.
void vat_payment_warnings(const ReviewScope& scope, std::span<const SettledReceipt> rows,
                          std::span<const Receipt> period_receipts,
                          std::span<const elster::VatStatement> fiscal_year_statements,
                          std::vector<ReadinessIssue>& warnings) {
  // Goes by the counted date, so a December payment made in early January still counts for the old
  // year. One such payment is enough, whatever its amount.
  bool vat_paid = std::ranges::any_of(rows, [&](const SettledReceipt& row) {
    return is_vat_payment(row.receipt) && euer_date_within(row, scope.settings, scope.fiscalYear);
  });
  // One statement with a balance other than zero is enough, payable or refundable; balances are
  // not added up, so they cannot cancel out. A missing balance counts as zero.
  bool balance = std::ranges::any_of(fiscal_year_statements, [](const elster::VatStatement& statement) {
    return statement.balance.taxCents.value_or(0) != 0;
  });
  // Stops before the search for tax-office receipts, which are worth a finding just when they may
  // explain missing VAT payments.
  if (vat_paid || !balance) return;
  bool tax_office_receipts = false;
  for (const Receipt& receipt : period_receipts) {
    // A receipt already recorded as a tax payment needs no rebooking, even if its vendor names a
    // tax office.
    if (receipt.taxPayment || !names_tax_office(receipt)) continue;
    push_issue(warnings, "tax-office-receipt", issue_texts("core-accounting.taxOfficeReceipt"), receipt.id);
    tax_office_receipts = true;
  }
  // The advice depends on the loop above: rebook the receipts found, or record the payments if
  // there were none.
  std::string_view record =
      tax_office_receipts ? "core-accounting.rebookTaxOfficeReceipts" : "core-accounting.recordTaxPayments";
  // The advice is translated inside the lambda so that it has the language of the sentence around
  // it. No receipt id is given, as the finding concerns the whole year.
  push_issue(warnings, "vat-payments-missing", issue_texts_by([&](i18n::Language language) {
               return i18n::translate(language, "core-accounting.vatPaymentsMissing",
                                      {{"record", i18n::translate(language, record)}});
             }));
}

}  // namespace

void check_year_end_payments(const ReviewScope& scope, std::span<const tax::SettledReceipt> rows,
                             std::span<const records::Receipt> period_receipts,
                             std::span<const elster::VatStatement> fiscal_year_statements,
                             std::vector<ReadinessIssue>& warnings) {
  moved_payment_warnings(scope, rows, warnings);
  // The remaining checks compare whole fiscal years, so a month or a quarter ends here.
  if (!scope.fiscalYearReview) return;
  ten_day_review_warnings(scope, rows, warnings);
  vat_payment_warnings(scope, rows, period_receipts, fiscal_year_statements, warnings);
}

}  // namespace moraven::accounting
