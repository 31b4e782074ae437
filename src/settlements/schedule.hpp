#pragma once
// The instalment plan of a financed purchase: the instalments already paid
// back, one per regular repayment, followed by the monthly instalments still
// planned, each split into principal and interest.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/payment_views.hpp"
#include "records/settlement.hpp"

namespace moraven::settlements {

using ScheduledInstalment = records::FinancingInstalment;

// None without financing terms with a term, without a payout, or with a
// first due date that is no date. Planned instalments are never zero or
// negative: when too little is left to repay for the months left, fewer
// instalments are planned.
[[nodiscard]] std::optional<std::vector<ScheduledInstalment>> financing_instalment_schedule(
    const records::Settlement& settlement);

}  // namespace moraven::settlements

namespace moraven::records {

// The instalment record of the views compares field by field.
inline bool operator==(const FinancingInstalment& a, const FinancingInstalment& b) {
  return a.number == b.number && a.dueDate == b.dueDate && a.amountCents == b.amountCents &&
         a.principalCents == b.principalCents && a.interestCents == b.interestCents && a.paidEntryId == b.paidEntryId;
}

}  // namespace moraven::records
