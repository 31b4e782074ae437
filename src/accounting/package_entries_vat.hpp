#pragma once
// The VAT files of the accounting package: the advance-return preparation of
// each VAT period for manual transfer into ELSTER, and the summary report in
// the import format of the tax office's portal.

#include <set>
#include <span>
#include <string>

#include "core/result.hpp"
#include "elster/vat_statement.hpp"

namespace moraven::accounting {

// The pretty-printed preparation of one VAT period; a key that names no
// month or quarter fails with its text. The German texts of the statement
// are used; `small_business_keys` holds the periods taxed as a small business.
[[nodiscard]] Result<std::string> vat_preparation(const elster::VatStatement& statement,
                                                  const std::set<std::string>& small_business_keys);

// The summary report: its three header lines and one line per report line
// whose VAT id belongs to another EU state.
std::string summary_report(std::span<const elster::SummaryReportLine> lines);

}  // namespace moraven::accounting
