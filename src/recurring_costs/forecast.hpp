#pragma once
// The cash forecast: for the current month and the five after it, the money
// expected to come in and to go out, from the open receipts and instalments,
// the recurring invoices, the recurring costs and the contracts. Euro only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "records/json.hpp"
#include "storage/storage.hpp"
#include "tax/dates.hpp"

namespace moraven::recurring_costs {

struct ForecastMonth {
  std::string month;  // "%Y-%m"
  std::int64_t incomeCents = 0;
  std::int64_t expenseCents = 0;
  friend bool operator==(const ForecastMonth&, const ForecastMonth&) = default;
};

enum class Flow : std::uint8_t { income, expense };

struct Forecast {
  std::vector<ForecastMonth> months;
  tax::Date horizonEnd;
};

// The six months from the first day of the current month, nothing expected yet.
[[nodiscard]] Forecast forecast_months(tax::Date first_of_month);

// Adds the cents to the month of the date; an earlier date counts in the
// current month, a later one than the sixth month nowhere.
void add_forecast_amount(Forecast& forecast, tax::Date date, Flow flow, std::int64_t cents);

// Adds the cents once every `step_months` from `start` up to the end (when
// given and not after the horizon) or the horizon end.
void add_recurring_forecast(Forecast& forecast, tax::Date start, int step_months, std::optional<tax::Date> end,
                            Flow flow, std::int64_t cents);

// 12 for "yearly", 3 for "quarterly", 1 for any other text.
[[nodiscard]] int interval_months(std::string_view text);

// The date of the first 10 bytes of a text, none when they do not read as one.
[[nodiscard]] std::optional<tax::Date> forecast_date(std::string_view text);

[[nodiscard]] Result<std::vector<ForecastMonth>> build_cash_forecast(storage::Storage& storage,
                                                                     const Clock& clock = Clock::system());

}  // namespace moraven::recurring_costs

namespace moraven::records {
template <>
inline constexpr auto json_form<recurring_costs::ForecastMonth> = record("ForecastMonth", Strict,
    always("month", &recurring_costs::ForecastMonth::month),
    always("incomeCents", &recurring_costs::ForecastMonth::incomeCents),
    always("expenseCents", &recurring_costs::ForecastMonth::expenseCents));
}  // namespace moraven::records
