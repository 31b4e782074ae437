#include "accounting/readiness_issues.hpp"

// The findings once the period is booked: the account mappings of loan
// repayments, input VAT on gifts above the recipients' limit, the DATEV
// automatic accounts and the VAT dates outside the period.

#include <algorithm>
#include <set>

#include "accounting/allowance_lines_rows.hpp"
#include "accounting/automatic_accounts.hpp"
#include "accounting/datev_checks.hpp"
#include "accounting/depreciation_assets.hpp"
#include "i18n/format.hpp"
#include "records/money.hpp"
#include "tax/cents.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::accounting {

namespace {

// A gift entry stands for the payment row of its receipt with the same payment date.
bool same_payment(const tax::GiftEntry& a, const tax::GiftEntry& b) {
  return a.receiptId == b.receiptId && a.paymentDate == b.paymentDate;
}

// The entry is above the limit, still deducts input VAT and is dated in the period.
bool gift_in_question(const tax::GiftEntry& entry, const tax::TextRange& period) {
  return entry.crossed && entry.deductedVatShareCents != 0 &&
         period.contains(entry.paymentDate.value_or(entry.vatDate));
}

// An earlier payment of the same receipt within the limit that deducts input
// VAT already carries the finding for the receipt.
bool preceded_within_limit(std::span<const tax::GiftEntry> gifts, const tax::GiftEntry& entry) {
  return std::ranges::any_of(gifts, [&](const tax::GiftEntry& other) {
    if (other.receiptId != entry.receiptId || other.crossed || other.deductedVatShareCents == 0) return false;
    if (!other.paymentDate) return false;
    return !entry.paymentDate || *other.paymentDate < *entry.paymentDate;
  });
}

// The input VAT of the payment that stays deductible for the recipients
// within the limit, in cents.
std::optional<std::int64_t> vat_within_limit(const ReadinessReview& review,
                                             std::span<const tax::GiftEntry> gifts,
                                             const tax::GiftEntry& entry) {
  auto receipt = std::ranges::find(review.liveReceipts, entry.receiptId, &records::Receipt::id);
  auto row = std::ranges::find_if(review.rows, [&](const tax::SettledReceipt& candidate) {
    return candidate.receipt.id == entry.receiptId && candidate.paymentDate == entry.paymentDate;
  });
  if (receipt == review.liveReceipts.end() || row == review.rows.end()) return std::nullopt;
  std::optional<tax::EurAmounts> eur = tax::eur_amounts_for_payment(row->receipt, row->paidAmountEur);
  if (!eur) return std::nullopt;
  std::int64_t above = 0;
  for (const tax::GiftEntry& other : gifts)
    if (other.crossed && same_payment(other, entry)) above = tax::add_saturating(above, other.vatShareCents);
  // Without VAT on the payment nothing stays deductible.
  if (eur->vatCents == 0) return 0;
  double total = static_cast<double>(eur->vatCents);
  return records::round_to_cents((total - static_cast<double>(above)) * receipt->vatAmount / total * 100.0);
}

void check_reverse_charge_dates(const ReadinessReview& review, std::span<const Booking> bookings,
                                std::vector<ReadinessIssue>& warnings) {
  const tax::TextRange& period = review.scope.period;
  for (const Booking& booking : bookings) {
    if (period.contains(booking.taxDate)) continue;
    push_issue(warnings, "reverse-charge-period", issue_texts("core-accounting.reverseChargePeriod"),
               booking.receiptId);
  }
}

// Untaxed income whose VAT period is not the period of its payment.
void check_sale_dates(const ReadinessReview& review, const BookedPeriod& booked,
                      std::vector<ReadinessIssue>& warnings) {
  const tax::TextRange& period = review.scope.period;
  for (const tax::SettledReceipt& row : booked.rowsPaidInPeriod) {
    if (row.receipt.taxCase == "small-business" || !tax::is_untaxed_income(row, review.assetSales)) continue;
    std::optional<std::string> date = tax::tax_date(row, review.assetSales, booked.vatBasis);
    if (!date || period.contains(*date)) continue;
    push_issue(warnings, "sale-period", issue_texts("core-accounting.salePeriod"), row.receipt.id);
  }
}

}  // namespace

void check_repayment_rows(const ReadinessReview& review,
                          std::span<const tax::SettledReceipt> rows_paid_in_period,
                          std::vector<ReadinessIssue>& blockers) {
  std::set<std::string> asset_financing = asset_financing_entry_ids(review.state, review.rows);
  for (const tax::SettledReceipt& row : rows_paid_in_period) {
    if (!row.financingRepayment) continue;
    std::optional<std::string> payment = payment_id_of(row);
    bool financed_asset = payment && asset_financing.contains(*payment);
    check_receipt_mapping(row.receipt, review.profile, financed_asset, review.scope.fiscalYearReview,
                          blockers);
  }
}

void check_gift_input_vat(const ReadinessReview& review, std::span<const tax::GiftEntry> gifts,
                          std::vector<ReadinessIssue>& blockers) {
  for (const tax::GiftEntry& entry : gifts) {
    if (!gift_in_question(entry, review.scope.period) || preceded_within_limit(gifts, entry)) continue;
    std::optional<std::int64_t> amount = vat_within_limit(review, gifts, entry);
    if (!amount) continue;
    push_issue(blockers, "gift-input-vat", issue_texts_by([&](i18n::Language language) {
                 return i18n::translate(language, "core-accounting.giftInputVat",
                                        {{"amount", i18n::format_money(language, *amount)}});
               }),
               entry.receiptId);
  }
}

void check_booked_period(const ReadinessReview& review, const BookedPeriod& booked,
                         std::vector<ReadinessIssue>& blockers, std::vector<ReadinessIssue>& warnings) {
  check_automatic_accounts(booked.bookings, booked.fiscalYearBookings, review.profile, blockers, warnings);
  check_small_business_account(review.scope, review.profile, booked.bookings, warnings);
  check_reverse_charge_dates(review, booked.bookings, warnings);
  check_sale_dates(review, booked, warnings);
  check_datev_vat_agreed(review.scope, booked.years, booked.vatBasis, warnings);
}

}  // namespace moraven::accounting
