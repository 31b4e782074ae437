#pragma once
// The readiness findings of a period review, raised in three groups: the
// findings about the fiscal year, the allowances, the settings and the
// payment conflicts before the receipts are looked at; the findings about
// each receipt of the period; and, once the period is booked, those about
// repayments, gifts, the bookings and the VAT dates. The order in which the
// findings are raised decides which of two equal findings the review keeps.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "accounting/allowance_lines.hpp"
#include "accounting/booking.hpp"
#include "accounting/depreciation.hpp"
#include "accounting/period_review_steps.hpp"
#include "accounting/readiness_issue.hpp"
#include "accounting/review_checks.hpp"
#include "records/accounting_profile.hpp"
#include "records/json_value.hpp"
#include "records/receipt.hpp"
#include "records/variants.hpp"
#include "settlements/state.hpp"
#include "tax/gifts.hpp"
#include "tax/period.hpp"
#include "tax/settled_receipt.hpp"
#include "tax/tax_dates.hpp"

namespace moraven::accounting {

// What every group of findings reads of the review.
struct ReadinessReview {
  const ReviewScope& scope;
  const tax::Period& period;
  const records::AccountingProfile& profile;
  const settlements::SettlementState& state;
  // Every payment row of the settlement state, as the review prepared them.
  std::span<const tax::SettledReceipt> rows;
  std::span<const records::Receipt> liveReceipts;
  const tax::AssetSaleSet& assetSales;
};

// What the findings before the receipts read besides the review.
struct PeriodSetup {
  // The invoice profile of the settings, when there is one.
  const std::optional<records::Value>& invoiceProfile;
  // The ids of the receipts that belong to the period.
  const ReceiptIdSet& periodSet;
  // The live receipts of the period set, in the order they were listed.
  std::span<const records::Receipt> periodReceipts;
  std::span<const records::PaymentEvent> paymentEvents;
  const DepreciationResult& depreciation;
  const std::expected<std::vector<AllowanceLine>, IssueTexts>& allowanceLines;
  const AllowanceSources& allowanceSources;
};

// The first group: depreciation, allowances, company car, home office, short
// fiscal year, an empty period, the DATEV and ELSTER settings, the company
// data of the invoice profile, the clearing and cash accounts and the
// payment conflicts of the period.
void check_period_setup(const ReadinessReview& review, const PeriodSetup& setup,
                        std::vector<ReadinessIssue>& blockers, std::vector<ReadinessIssue>& warnings);

// The second group, for each receipt in turn: its small-business status,
// whether it is confirmed, complete and consistent in its VAT, and what an
// expense still needs for its category. `earliest_payments` holds the
// earliest payment in the period of each receipt, by receipt id.
void check_period_receipts(const ReadinessReview& review, std::span<const records::Receipt> period_receipts,
                           const std::unordered_map<std::string, std::string>& earliest_payments,
                           const TaxModelYears& years, std::vector<ReadinessIssue>& blockers,
                           std::vector<ReadinessIssue>& warnings);

// The account mappings of the rows paid in the period that stand for the
// repayment of a financing.
void check_repayment_rows(const ReadinessReview& review,
                          std::span<const tax::SettledReceipt> rows_paid_in_period,
                          std::vector<ReadinessIssue>& blockers);

// "gift-input-vat" for each payment of a gift above the recipients' limit in
// the period that still deducts input VAT; `gifts` are the gift entries of
// the payment rows, one per gift and recipient above the limit.
void check_gift_input_vat(const ReadinessReview& review, std::span<const tax::GiftEntry> gifts,
                          std::vector<ReadinessIssue>& blockers);

// What the findings over the booked period read.
struct BookedPeriod {
  std::span<const Booking> bookings;
  std::span<const Booking> fiscalYearBookings;
  std::span<const tax::SettledReceipt> rowsPaidInPeriod;
  const TaxModelYears& years;
  const tax::VatBasisSettings& vatBasis;
};

// The DATEV automatic accounts, the small-business revenue account, the
// bookings and untaxed income whose VAT date lies outside the period, and
// VAT on agreed amounts.
void check_booked_period(const ReadinessReview& review, const BookedPeriod& booked,
                         std::vector<ReadinessIssue>& blockers, std::vector<ReadinessIssue>& warnings);

}  // namespace moraven::accounting
