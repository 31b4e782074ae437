#pragma once
// The German income-tax tariff of a year in whole euros, with splitting for
// a joint assessment, and the year's exemption limits of the solidarity
// surcharge.

#include <cstdint>
#include <optional>

namespace moraven::country::de {

struct TariffRow {
  std::int64_t basicAllowance = 0;         // euros, the end of the zero zone
  std::int64_t zone2End = 0;               // euros
  std::int64_t zone3End = 0;               // euros
  std::int64_t zone4End = 0;               // euros
  std::int64_t zone2Factor = 0;            // hundredths
  std::int64_t zone3Factor = 0;            // hundredths
  std::int64_t zone3Base = 0;              // cents
  std::int64_t zone4Deduction = 0;         // cents
  std::int64_t zone5Deduction = 0;         // cents
  std::int64_t solidarityLimitSingle = 0;  // euros
  std::int64_t solidarityLimitJoint = 0;   // euros
  std::int64_t year = 0;
};

// The row of the year; none for a year without a tariff here.
[[nodiscard]] std::optional<TariffRow> tariff_row_of(std::int32_t year);

enum class Assessment : std::uint8_t { single, joint };

// The tax in cents on an income in cents: a whole number of euros.
[[nodiscard]] std::int64_t income_tax_tariff(const TariffRow& row, std::int64_t income_cents,
                                             Assessment assessment);

// The solidarity surcharge on an income tax in cents: nothing up to the
// exemption limit, then 5.5 % but at most 11.9 % of the excess.
[[nodiscard]] std::int64_t solidarity_surcharge(const TariffRow& row, std::int64_t tax_cents,
                                                Assessment assessment);

}  // namespace moraven::country::de
