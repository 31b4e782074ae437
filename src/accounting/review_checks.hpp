#pragma once
// Checks of the period review on the small-business status of income, the
// DATEV account of small-business revenue, the VAT basis, the VAT ids of the
// summary report, payments around a fiscal year's end that the ten-day rule
// moves or may move, missing VAT payments and the cap on car costs. Each
// check reads what the review has gathered and appends its findings.

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "accounting/allowance_lines.hpp"
#include "accounting/booking.hpp"
#include "accounting/readiness_issue.hpp"
#include "elster/vat_statement.hpp"
#include "records/accounting_profile.hpp"
#include "records/receipt.hpp"
#include "tax/dates.hpp"
#include "tax/period.hpp"
#include "tax/settled_receipt.hpp"
#include "tax/small_business.hpp"
#include "tax/tax_dates.hpp"
#include "vault/timelines.hpp"

namespace moraven::accounting {

// The reviewed period within its fiscal year.
struct ReviewScope {
  tax::TextRange period;      // first and last day of the reviewed period
  tax::TextRange fiscalYear;  // first and last day of the fiscal year that contains it
  std::string fiscalYearKey;  // "2025" or "2025-R"
  // The period is a whole or a short fiscal year.
  bool fiscalYearReview = false;
  tax::FiscalYearSettings settings;
};

// The taxModel history of the profile and where the small-business status
// ended in each year.
struct TaxModelYears {
  const vault::FieldTimeline& taxModels;
  const tax::SmallBusinessEnds& smallBusinessEnds;
};

// "car-cost-cap" when the fiscal year's lines cap the car costs and the
// fiscal year ends within the period.
void check_car_cost_cap(const ReviewScope& scope, std::span<const AllowanceLine> lines,
                        std::vector<ReadinessIssue>& warnings);

// "small-business-ended", "small-business-income" and "small-business-tax"
// for one receipt of the period, dated by its service start or, for an
// income paid in advance, by its earliest payment in the period
// (`earliest_payments`, by receipt id). Returns the receipt's effective tax
// model.
std::string check_small_business_status(const records::Receipt& receipt,
                                        const std::unordered_map<std::string, std::string>& earliest_payments,
                                        const TaxModelYears& years, std::vector<ReadinessIssue>& blockers,
                                        std::vector<ReadinessIssue>& warnings);

// "small-business-account" for the first booking on the small-business
// revenue account of the profile's chart in a fiscal year before 2026.
void check_small_business_account(const ReviewScope& scope, const records::AccountingProfile& profile,
                                  std::span<const Booking> bookings, std::vector<ReadinessIssue>& warnings);

// "datev-vat-agreed" when VAT on agreed amounts applies to a regularly
// taxed year of the period.
void check_datev_vat_agreed(const ReviewScope& scope, const TaxModelYears& years,
                            const tax::VatBasisSettings& vat_basis, std::vector<ReadinessIssue>& warnings);

// "summary-report-vat-id" for each receipt of a summary-report line of the
// period's statements whose VAT id is no foreign EU VAT id.
void check_summary_report_vat_ids(std::span<const elster::VatStatement> period_statements,
                                  std::vector<ReadinessIssue>& blockers);

// The ten-day and tax-office checks over the payment rows: payments that
// the ten-day rule moves into another fiscal year, and in a fiscal-year
// review the payments it may move ("ten-day-review") and the VAT payments
// missing from the year ("tax-office-receipt", "vat-payments-missing").
// `period_receipts` are the receipts the review counts for the period;
// `fiscal_year_statements` the VAT statements of the fiscal year.
void check_year_end_payments(const ReviewScope& scope, std::span<const tax::SettledReceipt> rows,
                             std::span<const records::Receipt> period_receipts,
                             std::span<const elster::VatStatement> fiscal_year_statements,
                             std::vector<ReadinessIssue>& warnings);

}  // namespace moraven::accounting
