#pragma once
// The ELSTER data of the annual VAT return ("USt", form 50, data element
// USt2A): the year's Kennzahl lines mapped onto the annual form's elements,
// with the computed totals, the address and the taxation basis. Only the
// form year 2026; lines the annual form splits by provisions the statement
// does not tell apart refuse the return.

#include <cstdint>

#include "core/result.hpp"
#include "elster/envelope.hpp"
#include "elster/vat_statement.hpp"

namespace moraven::elster {

struct AnnualVatInput {
  const VatStatement& statement;
  std::int64_t prepaymentsCents = 0;
  bool agreed = false;
};

[[nodiscard]] Result<DeclarationData> build_vat_annual(std::int32_t year, const AnnualVatInput& figures,
                                                       const Sender& sender, const TransferSettings& settings);

}  // namespace moraven::elster
