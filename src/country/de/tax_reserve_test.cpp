/*
 * Checks the estimate against the 2026 tariff by varying one input at a time on a shared set of
 * figures. Expected trade tax amounts are fixed numbers, while income tax is compared with the
 * tariff function itself.
 */
#include "country/de/tax_reserve.hpp"

#include <gtest/gtest.h>

#include "records/json.hpp"

namespace moraven::country::de {
namespace {

// Leaves the rate empty and other income and prepayments at 0, so a test sets just what it is
// about.
ReserveInputs profit_2026(std::int64_t profit) {
  ReserveInputs inputs;
  inputs.year = 2026;
  inputs.profitCents = profit;
  return inputs;
}

TEST(EstimateTaxReserve, without_a_rate_has_no_trade_tax_and_reserves_the_income_tax_alone) {
  const TaxReserveEstimate estimate = estimate_tax_reserve(profit_2026(6'000'000)).value();
  EXPECT_FALSE(estimate.tradeTaxMeasureCents);
  EXPECT_FALSE(estimate.tradeTaxCents);
  EXPECT_EQ(estimate.tradeTaxCreditCents, 0);
  EXPECT_EQ(estimate.incomeTaxCents, income_tax_tariff(*tariff_row_of(2026), 6'000'000, Assessment::single));
  EXPECT_EQ(estimate.reserveCents, estimate.incomeTaxCents + estimate.solidarityCents);
  // Without a rate both fields must still be written, as explicit nulls.
  EXPECT_EQ(records::write_json(estimate).find(R"("tradeTaxMeasureCents":null,"tradeTaxCents":null)") !=
                std::string::npos,
            true);
}

// The rate is set so that the credit is computed too and must come out at 0 despite the negative
// profit.
TEST(EstimateTaxReserve, estimates_no_refund_for_a_loss) {
  ReserveInputs inputs = profit_2026(-1'000'000);
  inputs.tradeTaxRate = 400;
  const TaxReserveEstimate estimate = estimate_tax_reserve(inputs).value();
  EXPECT_EQ(estimate.incomeTaxCents, 0);
  EXPECT_EQ(estimate.tradeTaxCreditCents, 0);
  EXPECT_EQ(estimate.solidarityCents, 0);
  EXPECT_EQ(estimate.reserveCents, 0);
}

// Prepayments of 1,000,000 EUR far exceed the income tax, yet the reserve stays at the full trade
// tax.
TEST(EstimateTaxReserve, lets_prepayments_cover_the_income_tax_but_not_the_trade_tax) {
  ReserveInputs inputs = profit_2026(10'000'000);
  inputs.tradeTaxRate = 400;
  inputs.prepaymentsCents = 100'000'000;
  const TaxReserveEstimate estimate = estimate_tax_reserve(inputs).value();
  // 100,000 EUR less the allowance of 24,500 EUR, at 3.5 %: 2,642 EUR; at 400 %: 10,568 EUR.
  EXPECT_EQ(estimate.tradeTaxMeasureCents, 264'200);
  EXPECT_EQ(estimate.tradeTaxCents, 1'056'800);
  EXPECT_EQ(estimate.reserveCents, 1'056'800);
}

// A profit of 24,000 EUR gives a present value of 0, which differs from the empty value without a
// rate.
TEST(EstimateTaxReserve, has_a_zero_trade_tax_below_the_allowance_when_a_rate_is_set) {
  ReserveInputs inputs = profit_2026(2'400'000);
  inputs.tradeTaxRate = 400;
  const TaxReserveEstimate estimate = estimate_tax_reserve(inputs).value();
  EXPECT_EQ(estimate.tradeTaxMeasureCents, 0);
  EXPECT_EQ(estimate.tradeTaxCents, 0);
}

// The default year is 0, which has no tariff row.
TEST(EstimateTaxReserve, gives_nothing_for_a_year_without_a_tariff) {
  EXPECT_FALSE(estimate_tax_reserve(ReserveInputs{}));
}

}  // namespace
}  // namespace moraven::country::de
