/*
 * Collects the data a year report is computed from and derives the allowance lines of a fiscal
 * year from it. read_report_receipts has to succeed first, because year_allowance_lines
 * dereferences the live state and uses the rows and the tax view filled there.
 */
#include "reports/report_inputs.hpp"

#include <algorithm>
#include <set>

#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"

namespace moraven::reports {

// The view is worked out from the untouched payment slices and only then applied to them, as its
// positions refer to that list. A failing step returns at once and leaves `inputs` partly filled.
Status read_report_receipts(storage::Storage& storage, database::Connection& connection, ReportInputs& inputs) {
  inputs.live = TRY(settlements::cached_live_settlements(storage, connection, receipts::settlement_reads()));
  inputs.rows = inputs.live->state.paymentSlices;
  std::set<std::string> seen;
  for (const auto& conflict : inputs.live->state.conflicts) {
    // A receipt named by several conflicts is listed once, at its first appearance.
    for (const auto& id : conflict.receiptIds)
      if (seen.insert(id).second) inputs.paymentConflicts.push_back(id);
  }
  inputs.view = TRY(report_tax_view(connection, inputs.profile, inputs.rows));
  inputs.rows = with_tax_view(inputs.view, inputs.rows, inputs.changedRows);
  inputs.timelines = TRY(vault::accounting_profile_timelines(connection, inputs.profile));
  return {};
}

YearLines year_allowance_lines(const ReportInputs& inputs, std::string_view key) {
  const accounting::AllowanceSources sources{
      inputs.live->state, inputs.rows, inputs.view.smallBusiness,
      accounting::tax_model_of_year(inputs.view.taxModels.timeline, inputs.view.taxModels.current)};
  auto lines = accounting::allowance_lines_for_year(inputs.profile, key, sources);
  // A failure becomes part of the result, with no lines, so the caller can still report the rest
  // of the year.
  if (!lines) return {{}, std::move(lines.error().message), std::move(lines.error().messageDe)};
  return {std::move(*lines), std::nullopt, std::nullopt};
}

std::optional<std::string> adjustment_kennzahl(std::optional<std::string> line_id) {
  if (!line_id) return line_id;
  const auto kind =
      std::ranges::find(accounting::allowance_kinds, std::string_view(*line_id), &accounting::AllowanceKind::id);
  if (kind != accounting::allowance_kinds.end()) return std::string(kind->kennzahl);
  return line_id;
}

}  // namespace moraven::reports
