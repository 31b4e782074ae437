// Feeds arbitrary bytes as the central bank's CSV answer to the exchange-rate
// readers (the rows, the daily quotes and the monthly rate). Nothing may
// crash; a rate read is finite and positive.

#include <cmath>
#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "master_data/exchange_rates.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  const std::string_view body = fuzz::text_of(data, size);
  for (std::string_view currency : {"USD", "CHF"}) {
    if (auto rows = master_data::parse_ecb_csv(body, currency)) {
      for (const auto& row : *rows)
        if (!std::isfinite(row.rate) || row.rate <= 0) std::abort();
    } else if (rows.error().empty()) {
      std::abort();
    }
    auto quotes = master_data::parse_daily_quotes(body, currency, "2026-03-02");
    if (!quotes && quotes.error().empty()) std::abort();
    auto monthly = master_data::parse_monthly_rate(body, currency, "2026-02");
    if (!monthly && monthly.error().empty()) std::abort();
  }
  return 0;
}
