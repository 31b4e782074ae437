#pragma once
// Checking and sending the trade-tax return of a year, from the return the
// tax calendar computes.

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "country/de/trade_tax.hpp"
#include "eric/processing.hpp"
#include "records/filing.hpp"
#include "storage/storage.hpp"
#include "workspace/settings.hpp"

namespace moraven::elster_filing {

struct TradeTaxData {
  country::de::TradeTaxReturn tradeTax;
  workspace::WorkspaceSettings settings;
};

// No return for the workspace is "core-accounting.elsterTradeTaxIncomplete".
[[nodiscard]] Result<TradeTaxData> trade_tax_data_task(storage::Storage& storage, std::int32_t year);

[[nodiscard]] Result<eric::CheckReply> check_trade_tax(storage::Storage& storage, std::int32_t year);
[[nodiscard]] Result<records::Filing> send_trade_tax(storage::Storage& storage, std::int32_t year,
                                                     const std::optional<std::string>& pin);

}  // namespace moraven::elster_filing
