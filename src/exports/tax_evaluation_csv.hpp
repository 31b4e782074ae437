#pragma once
// The tax evaluation of a fiscal year as a spreadsheet for the user or the
// tax advisor: a summary of the year's provisional figures (income,
// expenses, VAT, EÜR corrections, profit), then one row per VAT-rate line of
// every receipt that counts in the year for the EÜR (by payment date, with
// the ten-day rule) or for VAT (by its tax date). All texts are German.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/accounting_profile.hpp"
#include "reports/report_inputs.hpp"
#include "storage/storage.hpp"

namespace moraven::exports {

// The file's bytes for the fiscal year `year` over the settled rows; the
// allowance lines' failure, when they have one, becomes a note line.
[[nodiscard]] Result<std::string> tax_evaluation_csv_text(const reports::ReportInputs& inputs, std::string_view year,
                                                          const reports::YearLines& allowances);

// Writes the evaluation to `target` through a temporary sibling.
[[nodiscard]] Status export_tax_evaluation(const std::filesystem::path& target, const reports::ReportInputs& inputs,
                                           std::string_view year, const reports::YearLines& allowances);

// The body of `export_tax_csv`: reads the workspace under the connection
// lock, then writes the file without holding it.
[[nodiscard]] Status export_tax_csv(storage::Storage& storage, const std::filesystem::path& target,
                                    std::string_view year);

}  // namespace moraven::exports
