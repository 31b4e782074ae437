#pragma once
// The short business evaluation (BWA) of a month: revenue, seven cost groups
// and the result, each for the month, for the fiscal year up to the month's
// end and for the same span one year earlier. Net amounts of confirmed
// payments, without fixed assets and tax payments; payments whose euro
// amount is missing are counted instead of summed.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/replies.hpp"
#include "storage/storage.hpp"
#include "tax/period.hpp"
#include "tax/settled_receipt.hpp"

namespace moraven::reports {

using records::BwaGroup;
using records::BwaReport;  // costs: goods, personnel, premises, vehicles, marketing, office, other

// The cost group of an expense by its exact category text.
std::string_view bwa_cost_group(std::string_view category);

// The evaluation of `month` (YYYY-MM) over settled payment rows whose
// deductible VAT the tax model already cleared where it allows none.
[[nodiscard]] Result<BwaReport> evaluate_business(std::span<const tax::SettledReceipt> rows,
                                                  const tax::FiscalYearSettings& settings, std::string_view month);

// The body of `bwa_report`: reads the workspace under its connection lock.
[[nodiscard]] Result<BwaReport> bwa_evaluation(storage::Storage& storage, std::string_view month);

}  // namespace moraven::reports
