#pragma once
// What the annual VAT return and the annual VAT summary start from: the
// year's statement with the prepayments the accepted advance returns
// declared, the periods whose books changed after filing, and the taxation
// basis in effect in the year.

#include <cstdint>

#include "core/result.hpp"
#include "elster/vat_filing_obligations.hpp"
#include "storage/storage.hpp"
#include "workspace/settings.hpp"

namespace moraven::elster_filing {

struct AnnualVatFigures {
  elster::VatFilingObligations obligations;
  std::int32_t year = 0;
  workspace::WorkspaceSettings settings;
};

[[nodiscard]] Result<AnnualVatFigures> load_annual_vat_figures(storage::Storage& storage, std::int32_t year);

}  // namespace moraven::elster_filing
