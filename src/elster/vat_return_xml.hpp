#pragma once
// The ELSTER data of the VAT advance return ("UStVA"): one element per
// Kennzahl inside the tax case, inside the advance-return frame and the
// transfer envelope. Only the form years ERiC has a check module for.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "elster/envelope.hpp"
#include "elster/vat_statement.hpp"
#include "tax/period.hpp"

namespace moraven::elster {

// "1234.56", "-0.05", "0.00": euros and cents with a point.
std::string format_cents_point(std::int64_t cents);
// Whole euros, truncated toward zero: "12", "-12", "0".
std::string whole_euros(std::int64_t cents);

[[nodiscard]] Result<DeclarationData> build_vat_return_data(const VatStatement& statement, const tax::Period& period,
                                                            const Sender& sender, const TransferSettings& settings);

// The advance-return frame around a tax case's content; refuses the years
// without a check module with "core-accounting.elsterVatReturnYear".
[[nodiscard]] Result<DeclarationData> build_ustva(std::int32_t year, std::string_view tax_case, const Sender& sender,
                                                  const TransferSettings& settings);

}  // namespace moraven::elster
