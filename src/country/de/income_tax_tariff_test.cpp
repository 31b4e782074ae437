/*
 * Checks the tariff, the row lookup and the solidarity surcharge against fixed amounts. A table
 * drives the zone boundaries of the years 2025 to 2027, and the other tests take single incomes,
 * years and taxes. A change to a row or to the rounding shows up here as a different number of
 * cents.
 */
#include "country/de/income_tax_tariff.hpp"

#include <gtest/gtest.h>

namespace moraven::country::de {
namespace {

// The income is in whole euros per person, the expected taxes in cents. One euro above the basic
// allowance still expects 0, because its 14 cents are cut away with the fraction of a euro.
struct TariffCase {
  std::int32_t year;
  std::int64_t euros;
  std::int64_t single;  // cents on that income alone
  std::int64_t joint;   // cents on twice that income, split
};

// Every zone boundary of every year and one euro either side of it.
constexpr TariffCase boundaries[] = {
    {2025, 12095, 0, 0},
    {2025, 12096, 0, 0},
    {2025, 12097, 0, 0},
    {2025, 17442, 101400, 202800},
    {2025, 17443, 101500, 203000},
    {2025, 17444, 101500, 203000},
    {2025, 68479, 1784900, 3569800},
    {2025, 68480, 1784900, 3569800},
    {2025, 68481, 1785000, 3570000},
    {2025, 277824, 10577400, 21154800},
    {2025, 277825, 10577400, 21154800},
    {2025, 277826, 10577500, 21155000},
    {2026, 12347, 0, 0},
    {2026, 12348, 0, 0},
    {2026, 12349, 0, 0},
    {2026, 17798, 103400, 206800},
    {2026, 17799, 103400, 206800},
    {2026, 17800, 103500, 207000},
    {2026, 69877, 1821200, 3642400},
    {2026, 69878, 1821300, 3642600},
    {2026, 69879, 1821300, 3642600},
    {2026, 277824, 10555000, 21110000},
    {2026, 277825, 10555000, 21110000},
    {2026, 277826, 10555100, 21110200},
    {2027, 12347, 0, 0},
    {2027, 12348, 0, 0},
    {2027, 12349, 0, 0},
    {2027, 17798, 103400, 206800},
    {2027, 17799, 103400, 206800},
    {2027, 17800, 103500, 207000},
    {2027, 69877, 1821200, 3642400},
    {2027, 69878, 1821300, 3642600},
    {2027, 69879, 1821300, 3642600},
    {2027, 277824, 10555000, 21110000},
    {2027, 277825, 10555000, 21110000},
    {2027, 277826, 10555100, 21110200},
};

TEST(IncomeTaxTariff, gives_the_tax_at_every_zone_boundary_and_one_euro_either_side) {
  for (const TariffCase& c : boundaries) {
    // value() throws for a year without a row, so a year missing from the tariff fails the test.
    const TariffRow row = tariff_row_of(c.year).value();
    EXPECT_EQ(income_tax_tariff(row, c.euros * 100, Assessment::single), c.single)
        << c.year << " " << c.euros;
    // Twice the income is halved back to the same amount, so the joint tax is double the single
    // one.
    EXPECT_EQ(income_tax_tariff(row, c.euros * 200, Assessment::joint), c.joint) << c.year << " " << c.euros;
  }
}

TEST(IncomeTaxTariff, cuts_the_income_to_whole_euros_before_the_zones) {
  const TariffRow row = tariff_row_of(2025).value();
  // 12096.99 euros are cut to 12096, which is the allowance itself.
  EXPECT_EQ(income_tax_tariff(row, 1'209'699, Assessment::single), 0);
  EXPECT_EQ(income_tax_tariff(row, 5'000'000, Assessment::single), 1'069'100);
  EXPECT_EQ(income_tax_tariff(row, 10'000'000, Assessment::joint), 2'138'200);
  // A loss is taxed like an income of zero.
  EXPECT_EQ(income_tax_tariff(row, -5'000'000, Assessment::single), 0);
}

TEST(IncomeTaxTariff, knows_only_the_years_it_has_a_row_for) {
  EXPECT_FALSE(tariff_row_of(2024));
  EXPECT_FALSE(tariff_row_of(2028));
  EXPECT_TRUE(tariff_row_of(2027));
}

TEST(SolidaritySurcharge, is_nothing_up_to_the_limit_and_then_the_smaller_of_both_rates) {
  const TariffRow row = tariff_row_of(2026).value();
  EXPECT_EQ(solidarity_surcharge(row, 2'035'000, Assessment::single), 0);
  // Just above the limit: 11.9 % of the excess, not 5.5 % of the whole.
  EXPECT_EQ(solidarity_surcharge(row, 2'045'000, Assessment::single), 1'190);
  EXPECT_EQ(solidarity_surcharge(row, 4'070'000, Assessment::joint), 0);
  // Far above the limit, 5.5 % of the whole is 550000 cents and smaller than 11.9 % of the excess,
  // 947835 cents.
  EXPECT_EQ(solidarity_surcharge(row, 10'000'000, Assessment::single), 550'000);
}

}  // namespace
}  // namespace moraven::country::de
