#pragma once
// What the year reports read of the workspace (profile, settled payment rows
// with the tax view applied, payment conflicts, profile timelines) and the
// allowance lines of a fiscal year worked out from it.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/allowance_lines.hpp"
#include "core/result.hpp"
#include "records/accounting_profile.hpp"
#include "reports/report_tax_view.hpp"
#include "settlements/replay.hpp"
#include "storage/storage.hpp"
#include "tax/period.hpp"
#include "tax/settled_receipt.hpp"
#include "vault/timelines.hpp"

namespace moraven::reports {

struct ReportInputs {
  records::AccountingProfile profile;
  tax::FiscalYearSettings settings;
  // The live receipts and their settlement state, shared with other readers.
  std::shared_ptr<const settlements::LiveSettlements> live;
  // One per receipt and payment, unpaid receipts alone, with the tax view
  // applied: the shared rows themselves, or a copy in `changedRows` where
  // the view takes deductible VAT away. Not to be copied.
  std::span<const tax::SettledReceipt> rows;
  std::vector<tax::SettledReceipt> changedRows;
  std::vector<std::string> paymentConflicts;
  ReportTaxView view;
  vault::ProfileTimelines timelines;
};

// Reads the live receipts, their settlement and tax view into `inputs`,
// whose profile is loaded already. The caller holds the connection locked.
[[nodiscard]] Status read_report_receipts(storage::Storage& storage, database::Connection& connection,
                                          ReportInputs& inputs);

struct YearLines {
  std::vector<accounting::AllowanceLine> lines;
  std::optional<std::string> error;    // in the interface language
  std::optional<std::string> errorDe;  // the same in German
};

// The allowance lines of the fiscal year `key`, or why they do not work out.
YearLines year_allowance_lines(const ReportInputs& inputs, std::string_view key);

// The EÜR line of an adjustment row's line id: an allowance kind's Kennzahl,
// any other id as it is.
std::optional<std::string> adjustment_kennzahl(std::optional<std::string> line_id);

}  // namespace moraven::reports
