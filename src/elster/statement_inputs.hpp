#pragma once
// The VAT statement of a period as the year report computes it: the inputs
// the statement takes besides the rows (gift corrections with unpaid gifts
// counted, the small-business status with the profile's founding year) are
// worked out from the settled receipts themselves.

#include <span>

#include "elster/vat_statement.hpp"
#include "records/accounting_profile.hpp"
#include "tax/period.hpp"
#include "tax/settled_receipt.hpp"
#include "vault/timelines.hpp"

namespace moraven::elster {

// The context of every statement over these receipts; no private use.
VatStatementContext vat_statement_inputs(std::span<const tax::SettledReceipt> receipts,
                                         const records::AccountingProfile& profile,
                                         const vault::ProfileTimelines& timelines);

VatStatement vat_statement_with_inputs(std::span<const tax::SettledReceipt> receipts,
                                       const tax::Period& period, const records::AccountingProfile& profile,
                                       const vault::ProfileTimelines& timelines);

}  // namespace moraven::elster
