#pragma once
// The bookings of an accounting period: one or more per payment of a
// receipt, one per loan repayment and one per dated year-input line. While
// they are built, missing euro figures and accounts become readiness
// findings; a missing account never keeps a booking out.

#include <span>
#include <vector>

#include "accounting/allowance_lines.hpp"
#include "accounting/booking.hpp"
#include "accounting/booking_splits.hpp"
#include "accounting/readiness_issue.hpp"
#include "accounting/tax_model_by_date.hpp"
#include "records/accounting_profile.hpp"
#include "records/receipt.hpp"
#include "settlements/state.hpp"
#include "tax/dates.hpp"
#include "tax/settled_receipt.hpp"

namespace moraven::accounting {

// What every booking of a payment row is derived from.
struct BookingSources {
  // The payment rows to book: one per receipt and payment, an unpaid receipt alone.
  std::span<const tax::SettledReceipt> rows;
  // The documents whose invoice date, number, vendor, service period and tax
  // model the bookings carry, looked up by id.
  std::span<const records::Receipt> receipts;
  const settlements::SettlementState& state;
  const records::AccountingProfile& profile;
  // The tax model of a receipt by its date; its small-business years are
  // those of all payment rows, not only of the rows to book.
  const TaxModelLookup& taxModels;
};

// An allowance line of the year inputs on the day it is booked.
using YearInputItem = AllowanceLine;

// The bookings of the period [period.from, period.to]: those of the rows,
// the loan repayments of the period's receipts and the year inputs dated in
// it, sorted by payment date, receipt id and payment id (production order
// kept among equals). Findings are appended to `issues`.
std::vector<Booking> build_bookings(const BookingSources& sources, const tax::TextRange& period,
                                    std::span<const YearInputItem> year_inputs,
                                    std::span<const GiftPart> gifts, std::vector<ReadinessIssue>& issues);

// The bookings of the rows alone, for rows that belong to a fiscal year
// other than that of their payment: no repayments, no year inputs.
std::vector<Booking> build_bookings(const BookingSources& sources, std::span<const GiftPart> gifts,
                                    std::vector<ReadinessIssue>& issues);

}  // namespace moraven::accounting
