#pragma once
// How much income tax, solidarity surcharge and trade tax a year's business
// profit is expected to cost a sole proprietor, what is already prepaid, and
// what is still to set aside.

#include <cstdint>
#include <optional>

#include "country/de/income_tax_tariff.hpp"
#include "records/json_form.hpp"

namespace moraven::country::de {

struct ReserveInputs {
  std::optional<double> tradeTaxRate;  // percent; none without trade tax
  std::int64_t profitCents = 0;
  std::int64_t otherIncomeCents = 0;
  std::int64_t prepaymentsCents = 0;
  std::int64_t tradeTaxPrepaymentsCents = 0;
  std::int32_t year = 0;
  Assessment assessment = Assessment::single;
  bool euerProfit = false;
  bool scheduled = false;
  bool tradeScheduled = false;
};

struct TaxReserveEstimate {
  std::int64_t profitCents = 0;
  bool euerProfit = false;
  std::int64_t incomeTaxCents = 0;
  std::int64_t tradeTaxCreditCents = 0;
  std::int64_t solidarityCents = 0;
  std::optional<std::int64_t> tradeTaxMeasureCents;
  std::optional<std::int64_t> tradeTaxCents;
  std::int64_t prepaymentsCents = 0;
  std::int64_t tradeTaxPrepaymentsCents = 0;
  std::int64_t reserveCents = 0;
  bool scheduled = false;
  bool tradeScheduled = false;
  friend bool operator==(const TaxReserveEstimate&, const TaxReserveEstimate&) = default;
};

// None for a year without a tariff.
[[nodiscard]] std::optional<TaxReserveEstimate> estimate_tax_reserve(const ReserveInputs& inputs);

constexpr auto record_form(records::FormOf<TaxReserveEstimate>) {
  using E = TaxReserveEstimate;
  return records::record(
      "TaxReserveEstimate", records::Strict, records::always("profitCents", &E::profitCents),
      records::always("euerProfit", &E::euerProfit), records::always("incomeTaxCents", &E::incomeTaxCents),
      records::always("tradeTaxCreditCents", &E::tradeTaxCreditCents),
      records::always("solidarityCents", &E::solidarityCents),
      records::always("tradeTaxMeasureCents", &E::tradeTaxMeasureCents),
      records::always("tradeTaxCents", &E::tradeTaxCents),
      records::always("prepaymentsCents", &E::prepaymentsCents),
      records::always("tradeTaxPrepaymentsCents", &E::tradeTaxPrepaymentsCents),
      records::always("reserveCents", &E::reserveCents), records::always("scheduled", &E::scheduled),
      records::always("tradeScheduled", &E::tradeScheduled));
}

}  // namespace moraven::country::de
