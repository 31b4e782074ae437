#pragma once
// The parts of a period review that work on what the review has gathered:
// which receipts belong to the period, the VAT statements of the period with
// their summary-report lines counted anew, the periods taxed as a small
// business and the final order of the findings.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "accounting/depreciation.hpp"
#include "accounting/readiness_issue.hpp"
#include "accounting/tax_model_by_date.hpp"
#include "elster/vat_statement.hpp"
#include "records/accounting_profile.hpp"
#include "records/receipt.hpp"
#include "settlements/state.hpp"
#include "tax/dates.hpp"
#include "tax/period.hpp"
#include "tax/settled_receipt.hpp"
#include "tax/tax_dates.hpp"

namespace moraven::accounting {

// The ids of the receipts of a period.
using ReceiptIdSet = std::unordered_set<std::string>;

// The receipts of the rows paid in the period, those with a loan repayment
// in it, and those whose VAT date (or the further date the settlement fixed)
// lies in it.
ReceiptIdSet period_receipt_ids(std::span<const tax::SettledReceipt> rows,
                                  const settlements::SettlementState& state, const tax::TextRange& period,
                                  const tax::AssetSaleSet& asset_sales, const tax::VatBasisSettings& basis);

// What a fiscal-year review adds to the period set: the receipts of the tax
// payments and of the rows the ten-day rule moves into the year, and the
// assets acquired in the year or disposed of.
void add_fiscal_year_receipts(ReceiptIdSet& ids, std::span<const tax::SettledReceipt> tax_payments,
                              std::span<const tax::SettledReceipt> moved_rows,
                              std::span<const DepreciationRow> depreciation, std::string_view fiscal_year_start);

// Adds the credit notes and cancellations whose invoice is in the set and
// that are dated no later than the period end. `replacements` maps each of
// them to its invoice.
void add_credit_notes(ReceiptIdSet& ids, std::span<const records::Receipt> live,
                      const TaxModelLookup& lookup, std::string_view period_end);

// The live receipts whose id is in the set, in the order they were listed.
std::vector<records::Receipt> receipts_in(std::span<const records::Receipt> live, const ReceiptIdSet& ids);

// The cents rounded down to whole euros, toward negative infinity.
std::int64_t floor_to_whole_euros(std::int64_t cents);

// Copies of the fiscal year's statements that belong to the period (all of
// them for the whole fiscal year), each summary-report line counted anew
// from the entries of receipts taxed outside the small-business rule; lines
// left without receipts are removed.
std::vector<elster::VatStatement> period_vat_statements(std::span<const elster::VatStatement> fiscal_year,
                                                        const tax::TextRange& period, bool whole_fiscal_year,
                                                        std::span<const records::Receipt> live,
                                                        const TaxModelLookup& lookup);

// The keys of the statements whose year is taxed as a small business.
std::set<std::string> small_business_period_keys(std::span<const elster::VatStatement> statements,
                                                 const TaxModelLookup& lookup);

// Sorts the findings by code and receipt, drops repeats of a code and
// receipt, drops the DATEV-only findings when the profile does without
// DATEV, and gives all of them `severity`.
void finish_issue_list(std::vector<ReadinessIssue>& issues, const records::AccountingProfile& profile,
                       IssueSeverity severity);

}  // namespace moraven::accounting
