#pragma once
// The ELSTER data of the summary report ("ZMDO"): the period's lines per
// customer VAT id, the marks of monthly reporting, and in a correction the
// lines an earlier report listed that are gone now, reported as 0.

#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "elster/envelope.hpp"
#include "elster/vat_statement.hpp"
#include "tax/period.hpp"

namespace moraven::elster {

// "L:ATU12345678": the key a sent report records per line.
std::string summary_line_key(const SummaryReportLine& line);

[[nodiscard]] Result<DeclarationData> build_summary_report(std::span<const SummaryReportLine> lines,
                                                           const tax::Period& period, const Sender& sender,
                                                           const TransferSettings& settings,
                                                           std::span<const std::string> earlier_reported,
                                                           bool announce, bool revoke);

}  // namespace moraven::elster
