#pragma once
// The bookings that only a period has: the loan repayments made in it and
// the year-input lines dated in it.

#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "accounting/booking.hpp"
#include "accounting/bookings.hpp"
#include "accounting/readiness_issue.hpp"
#include "records/accounting_profile.hpp"
#include "records/receipt.hpp"
#include "settlements/state.hpp"
#include "tax/dates.hpp"
#include "tax/period.hpp"

namespace moraven::accounting {

using ReceiptsById = std::unordered_map<std::string, const records::Receipt*>;

// One booking per repayment entry of the period with a positive amount, for
// the settlements (in receipt-id order) of the receipts given.
std::vector<Booking> repayment_bookings(const settlements::SettlementState& state,
                                        const ReceiptsById& receipts,
                                        const records::AccountingProfile& profile,
                                        const tax::TextRange& period);

// One classified booking per item dated in the period whose line is booked
// (has a category), against the private deposit or withdrawal account.
std::vector<Booking> year_input_bookings(std::span<const YearInputItem> items,
                                         const records::AccountingProfile& profile,
                                         const tax::FiscalYearSettings& settings,
                                         const tax::TextRange& period, std::vector<ReadinessIssue>& issues);

}  // namespace moraven::accounting
