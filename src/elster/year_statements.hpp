#pragma once
// The VAT statements of one calendar year as the report page shows them: an
// advance-return statement for each month and each quarter, and the annual
// statement, each with the hints on payment conflicts and on receipts not
// yet filed that only the year's view of the receipts can give.

#include <cstdint>
#include <span>
#include <string>

#include "elster/vat_filing_obligations.hpp"
#include "elster/vat_statement.hpp"
#include "records/accounting_profile.hpp"
#include "tax/settled_receipt.hpp"

namespace moraven::elster {

// The statements of the year, its four quarters and its twelve months.
// `payment_conflicts` are the ids of the receipts whose recorded payments
// conflict; they are left out of the figures and named in every statement.
YearVatStatements vat_statements_of_year(std::span<const tax::SettledReceipt> rows, std::int32_t year,
                                         const records::AccountingProfile& profile,
                                         const VatStatementContext& context,
                                         std::span<const std::string> payment_conflicts);

}  // namespace moraven::elster
