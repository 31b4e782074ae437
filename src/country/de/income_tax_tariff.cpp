/*
 * Looks up a year's tariff row and computes the German income tax and the solidarity surcharge
 * from it in integer arithmetic. A caller fetches the row with tariff_row_of and passes it to both
 * calculations; the tax comes out in cents, the unit the surcharge takes. Nothing is stored
 * between calls.
 */
#include "country/de/income_tax_tariff.hpp"

#include <algorithm>
#include <array>

namespace moraven::country::de {

namespace {

// clang-format off
constexpr std::array<TariffRow, 3> tariff_rows = {{
    {12096, 17443, 68480, 277825, 93230, 17664, 101513, 1091192, 1924667, 19950, 39900, 2025},
    {12348, 17799, 69878, 277825, 91451, 17310, 103487, 1113563, 1947038, 20350, 40700, 2026},
    {12348, 17799, 69878, 277825, 91451, 17310, 103487, 1113563, 1947038, 20350, 40700, 2027},
}};
// clang-format on

constexpr std::int64_t zone2_constant = 1'400'000'000;
constexpr std::int64_t zone3_constant = 2'397'000'000;
constexpr std::int64_t zone_divisor = 100'000'000;

// The tax in cents on an amount in whole euros.
std::int64_t tariff_cents(const TariffRow& row, std::int64_t amount) {
  if (amount <= row.basicAllowance) return 0;
  if (amount <= row.zone2End) {
    const std::int64_t y = amount - row.basicAllowance;
    // For 17443 euros in 2025, y is 5347 and the result 101512 cents. Multiplying before the one
    // division keeps the fraction until the end.
    return (row.zone2Factor * y + zone2_constant) * y / zone_divisor;
  }
  if (amount <= row.zone3End) {
    const std::int64_t z = amount - row.zone2End;
    return (row.zone3Factor * z + zone3_constant) * z / zone_divisor + row.zone3Base;
  }
  if (amount <= row.zone4End) return 42 * amount - row.zone4Deduction;
  return 45 * amount - row.zone5Deduction;
}

}  // namespace

std::optional<TariffRow> tariff_row_of(std::int32_t year) {
  auto found = std::find_if(tariff_rows.begin(), tariff_rows.end(),
                            [&](const TariffRow& row) { return row.year == year; });
  if (found == tariff_rows.end()) return std::nullopt;
  return *found;
}

std::int64_t income_tax_tariff(const TariffRow& row, std::int64_t income_cents, Assessment assessment) {
  const std::int64_t income = std::max<std::int64_t>(0, income_cents);
  const bool joint = assessment == Assessment::joint;
  // A joint income is halved here and the tax doubled below, so 100000 euros are taxed as twice
  // 50000. The joint tax is therefore an even number of euros.
  const std::int64_t amount = joint ? income / 200 : income / 100;
  const std::int64_t euros = tariff_cents(row, amount) / 100;
  return euros * (joint ? 200 : 100);
}

std::int64_t solidarity_surcharge(const TariffRow& row, std::int64_t tax_cents, Assessment assessment) {
  const std::int64_t limit =
      (assessment == Assessment::joint ? row.solidarityLimitJoint : row.solidarityLimitSingle) * 100;
  if (tax_cents <= limit) return 0;
  // Just above the limit the second term is the smaller one, so the surcharge grows from zero
  // instead of jumping to 5.5 % of the tax.
  return std::min(tax_cents * 55 / 1000, (tax_cents - limit) * 119 / 1000);
}

}  // namespace moraven::country::de
