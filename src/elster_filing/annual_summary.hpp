#pragma once
// Where a year's VAT stands before the annual return: the tax of the whole
// year, the advance payments its filed returns declared, what is left, and
// the periods whose figures changed since they were filed.

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "records/json_form.hpp"
#include "storage/storage.hpp"

namespace moraven::elster_filing {

struct VatAnnualSummary {
  std::int64_t taxCents = 0;
  std::int64_t prepaymentsCents = 0;
  std::int64_t closingCents = 0;
  std::vector<std::string> changed;
};

constexpr auto record_form(records::FormOf<VatAnnualSummary>) {
  return records::record("VatAnnualSummary", records::Strict,
                         records::always("taxCents", &VatAnnualSummary::taxCents),
                         records::always("prepaymentsCents", &VatAnnualSummary::prepaymentsCents),
                         records::always("closingCents", &VatAnnualSummary::closingCents),
                         records::always("changed", &VatAnnualSummary::changed));
}

[[nodiscard]] Result<VatAnnualSummary> vat_annual_summary(storage::Storage& storage, std::int32_t year);

}  // namespace moraven::elster_filing
