#pragma once
// The ELSTER data of the trade-tax return (main form GewSt 1 A) from the
// year's computed return. Only the form year 2025, and only a return
// without stops.

#include "core/result.hpp"
#include "country/de/trade_tax.hpp"
#include "elster/envelope.hpp"

namespace moraven::elster_filing {

[[nodiscard]] Result<elster::DeclarationData> build_trade_tax(const country::de::TradeTaxReturn& trade_tax,
                                                              const elster::Sender& sender,
                                                              const elster::TransferSettings& settings);

}  // namespace moraven::elster_filing
