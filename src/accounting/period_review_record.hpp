#pragma once
// The result of reviewing one accounting period (a fiscal year, a short
// fiscal year, a quarter or a month): everything the export review, the EÜR
// preview and the accounting package read of the period and of its fiscal
// year, together with the reply the interface receives. The caller owns it
// for the length of one command.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/allowance_lines.hpp"
#include "accounting/booking.hpp"
#include "accounting/datev_checks.hpp"
#include "accounting/depreciation.hpp"
#include "accounting/readiness_issue.hpp"
#include "elster/vat_statement.hpp"
#include "i18n/language.hpp"
#include "receipts/margin_scheme.hpp"
#include "records/accounting_profile.hpp"
#include "records/payment_views.hpp"
#include "records/receipt.hpp"
#include "records/replies.hpp"
#include "tax/period.hpp"
#include "tax/settled_receipt.hpp"

namespace moraven::accounting {

// The reply of the export review.
using ExportReview = records::ExportReview;
// A period the user can pick within the fiscal year: key, label and kind.
using AvailablePeriod = records::PeriodOption;
// An earlier export of the accounting package, with the fingerprint of its data.
using AccountingExport = records::ExportHistoryEntry;

// The version of the DATEV batch format the package writes.
inline constexpr int datev_batch_format_version = 13;

struct PeriodReview {
  records::AccountingProfile profile;
  // The reply. Its blockers and warnings are made from the two lists below
  // when the reply leaves the review (`export_review_reply`).
  ExportReview review;
  std::vector<ReadinessIssue> blockers;
  std::vector<ReadinessIssue> warnings;
  std::string fiscalYearStart;
  std::string fiscalYearEnd;
  std::vector<Booking> fiscalYearBookings;
  // One statement per quarter and month of the fiscal year, as built.
  std::vector<elster::VatStatement> fiscalYearVatPeriods;
  // The live receipts of the period, in the order they were listed.
  std::vector<records::Receipt> receipts;
  std::vector<Booking> bookings;
  // The statements of the period, their summary-report lines recomputed.
  std::vector<elster::VatStatement> vatPeriods;
  // The VAT and trade-tax payments counted in the fiscal year, by payment date.
  std::vector<tax::SettledReceipt> fiscalYearTaxPayments;
  std::vector<DepreciationRow> depreciationRows;
  std::vector<AllowanceLine> allowanceLines;
  // The ids of the receipts that belong to the period, live or not, in order.
  std::vector<std::string> periodReceiptIds;
  // The event logs of those receipts, read for the package alone
  // (`read_package_event_logs`).
  std::vector<std::string> receiptEventTexts;
  std::vector<std::string> paymentEventTexts;
  std::vector<receipts::MarginSaleRow> marginSaleRows;
  std::vector<records::MarginPurchase> marginBalances;
  // The originals the package carries; found only when the DATEV checks run.
  std::vector<PackageOriginal> packageOriginals;
  tax::Period period;
  // The keys of the period's statements whose year is taxed as a small business.
  std::set<std::string> smallBusinessVatPeriodKeys;
};

// A year or a short fiscal year.
bool is_fiscal_year_period(const tax::Period& period);

// "year" for a year or short year, else "quarter" or "month".
std::string_view available_period_kind(const tax::Period& period);

// The selectable periods of a fiscal year, labelled in `language`.
std::vector<AvailablePeriod> available_periods(const tax::Period& fiscal_year, i18n::Language language,
                                               const tax::FiscalYearSettings& settings);

// The number of distinct payment ids among the bookings.
std::uint64_t payment_count(std::span<const Booking> bookings);

// "DATEV-Format Buchungsstapel v13 (EXTF/CSV)"; none when the profile does not use DATEV.
std::optional<std::string> datev_variant(const records::AccountingProfile& profile);

// The rules of the Anlage EÜR for the year of the fiscal year's first day;
// none for a quarter or month.
std::optional<std::string> elster_rule_version(const tax::Period& period, std::string_view fiscal_year_start);

// The reply with the review's blockers and warnings.
ExportReview export_review_reply(const PeriodReview& review);

}  // namespace moraven::accounting
