#pragma once
// The tax reserve of a year: the profit figures the interface sends, with
// the prepayments the recorded notices fix and the profile's tax settings,
// put through the German estimate.

#include <cstdint>
#include <optional>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "country/de/tax_reserve.hpp"
#include "records/json_form.hpp"
#include "storage/storage.hpp"

namespace moraven::tax_calendar {

struct ReserveRequest {
  std::int32_t year = 0;
  std::int64_t profitCents = 0;
  std::optional<std::int64_t> euerProfitCents;
  std::int64_t recordedPrepaymentsCents = 0;
  std::int64_t recordedTradeTaxCents = 0;
};

// None when the profile is not a German one with a legal form and a single
// or joint assessment, or the year has no tariff. A year outside 2000 to
// 2100 is refused.
[[nodiscard]] Result<std::optional<country::de::TaxReserveEstimate>> build_tax_reserve(
    storage::Storage& storage, const ReserveRequest& request, const Clock& clock = Clock::system());

constexpr auto record_form(records::FormOf<ReserveRequest>) {
  return records::record(
      "ReserveRequest", records::Lenient, records::always("year", &ReserveRequest::year),
      records::always("profitCents", &ReserveRequest::profitCents),
      records::optional_default("euerProfitCents", &ReserveRequest::euerProfitCents),
      records::always("recordedPrepaymentsCents", &ReserveRequest::recordedPrepaymentsCents),
      records::always("recordedTradeTaxCents", &ReserveRequest::recordedTradeTaxCents));
}

}  // namespace moraven::tax_calendar
