/*
 * Turns a year's profit and other income into an estimate of income tax, solidarity surcharge and
 * trade tax, and the amount still to set aside. The tariff row for the year comes first, and
 * without one there is no estimate. Income tax is computed on everything and again on the other
 * income alone, and the difference is charged to the profit. Trade tax is added only with a rate,
 * and its credit lowers both the surcharge and the reserve.
 */
#include "country/de/tax_reserve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace moraven::country::de {

namespace {

constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();

// Whole hundreds of euros above the allowance of 24,500 euros, at 3.5 %, in whole euros.
std::int64_t trade_tax_measure(std::int64_t profit_cents) {
  // Raising the profit to the allowance makes the subtraction below end at 0 for small profits and
  // losses.
  const std::int64_t floored =
      std::max<std::int64_t>(std::max<std::int64_t>(profit_cents, 0) / 10'000 * 10'000, 2'450'000);
  // For 60,000 EUR: 210,000,000 - 85,750,000 = 124,250,000, which gives 1,242 whole euros or
  // 124,200 cents.
  return static_cast<std::int64_t>((static_cast<__int128>(floored) * 35 - 85'750'000) / 100'000 * 100);
}

std::int64_t trade_tax_at(std::int64_t measure_cents, double rate) {
  if (!std::isfinite(rate) || rate < 0) rate = 0;
  const double tax = std::floor(static_cast<double>(measure_cents) * rate / 100);
  if (std::isnan(tax)) return 0;
  // The limit becomes 2^63 as a double, so this must come before the cast, which is undefined for
  // larger values.
  if (tax >= static_cast<double>(most)) return most;
  return static_cast<std::int64_t>(tax);
}

}  // namespace

std::optional<TaxReserveEstimate> estimate_tax_reserve(const ReserveInputs& inputs) {
  const std::optional<TariffRow> row = tariff_row_of(inputs.year);
  if (!row) return std::nullopt;
  const std::int64_t profit = inputs.profitCents;
  const std::int64_t other = std::max<std::int64_t>(0, inputs.otherIncomeCents);
  std::int64_t total = 0;
  // Other income is at least 0 here, so the sum can only overflow upwards.
  if (__builtin_add_overflow(profit, other, &total)) total = most;
  const std::int64_t base = std::max<std::int64_t>(0, total);
  const std::int64_t tax_all = income_tax_tariff(*row, base, inputs.assessment);
  const std::int64_t tax_other = income_tax_tariff(*row, other, inputs.assessment);

  TaxReserveEstimate estimate;
  estimate.profitCents = profit;
  estimate.euerProfit = inputs.euerProfit;
  estimate.incomeTaxCents = std::max<std::int64_t>(0, tax_all - tax_other);
  std::int64_t trade_tax = 0;
  if (inputs.tradeTaxRate) {
    const std::int64_t measure = trade_tax_measure(profit);
    trade_tax = trade_tax_at(measure, *inputs.tradeTaxRate);
    estimate.tradeTaxMeasureCents = measure;
    estimate.tradeTaxCents = trade_tax;
    // The profit's proportional part of the whole income tax; the guard also keeps a base of 0 out
    // of the division.
    const std::int64_t share =
        profit <= 0 || total <= 0 ? 0
                                  : static_cast<std::int64_t>(static_cast<__int128>(tax_all) * profit / base);
    estimate.tradeTaxCreditCents = std::min({4 * measure, trade_tax, share});
  }
  const std::int64_t credit = estimate.tradeTaxCreditCents;
  estimate.solidarityCents =
      std::max<std::int64_t>(0, solidarity_surcharge(*row, tax_all - credit, inputs.assessment) -
                                    solidarity_surcharge(*row, tax_other, inputs.assessment));
  estimate.prepaymentsCents = std::max<std::int64_t>(0, inputs.prepaymentsCents);
  estimate.tradeTaxPrepaymentsCents = std::max<std::int64_t>(0, inputs.tradeTaxPrepaymentsCents);
  // Each tax is held at 0 separately, so a surplus of income tax prepayments does not lower the
  // trade tax still due.
  estimate.reserveCents = std::max<std::int64_t>(0, estimate.incomeTaxCents + estimate.solidarityCents -
                                                        credit - estimate.prepaymentsCents) +
                          std::max<std::int64_t>(0, trade_tax - estimate.tradeTaxPrepaymentsCents);
  estimate.scheduled = inputs.scheduled;
  estimate.tradeScheduled = inputs.tradeScheduled;
  return estimate;
}

}  // namespace moraven::country::de
