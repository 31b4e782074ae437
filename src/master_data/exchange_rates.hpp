/*
 * Declares the steps of a rate lookup one by one, together with the limits they share. Requests
 * are validated, turned into a path, fetched and parsed; the cache functions work on a database
 * connection and need no network. Functions that depend on the current day take it as a parameter,
 * so a caller decides what today is.
 */
#pragma once
// The European Central Bank's euro reference rates: daily quotes (cached in
// the workspace settings for offline use) and monthly averages.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "platform/http/http.hpp"
#include "records/answers.hpp"

namespace moraven::master_data {

// Key of the one setting that holds the whole cache as JSON; under another key the rates already
// stored would no longer be found.
inline constexpr std::string_view kRateCacheSetting = "exchange_rate_cache";
// Counts entries of all currencies together, not per currency.
inline constexpr std::size_t kRateCacheLimit = 512;
// In bytes; a body of exactly this size still passes.
inline constexpr std::uint64_t kRateBodyLimit = 262144;

struct RateRow {
  // Kept as the service wrote it: a day in daily answers, a month such as "2025-05" in monthly
  // ones.
  std::string period;
  // Foreign units for one euro; parse_ecb_csv lets through only finite values above zero.
  double rate = 0;
};

[[nodiscard]] Status validate_rate_currency(std::string_view currency);
// Returns the parsed date on success, ready for daily_rate_path.
[[nodiscard]] Result<std::chrono::year_month_day> validate_quote_request(std::string_view currency,
                                                                         std::string_view date,
                                                                         std::chrono::year_month_day today);
[[nodiscard]] Status validate_monthly_request(std::string_view currency, std::string_view month,
                                              std::chrono::year_month_day today);
[[nodiscard]] std::string format_month_label(std::string_view month);

[[nodiscard]] std::string daily_rate_path(std::string_view currency, std::chrono::year_month_day date);
[[nodiscard]] std::string monthly_rate_path(std::string_view currency, std::string_view month);

// One GET with a 12-second limit; 404 answers `not_found`.
[[nodiscard]] Result<std::string> fetch_ecb_rates(const std::string& base, const std::string& path,
                                                  const std::string& not_found);

[[nodiscard]] Result<std::vector<RateRow>> parse_ecb_csv(std::string_view body, std::string_view currency);
// Can succeed with an empty list, so callers must not assume a first quote.
[[nodiscard]] Result<std::vector<records::Quote>> parse_daily_quotes(std::string_view body,
                                                                     std::string_view currency,
                                                                     std::string_view date);
[[nodiscard]] Result<records::MonthlyExchangeRate> parse_monthly_rate(std::string_view body,
                                                                      std::string_view currency,
                                                                      std::string_view month);
[[nodiscard]] std::optional<records::Quote> select_quote(const std::vector<records::Quote>& quotes,
                                                         std::string_view currency, std::string_view date,
                                                         std::chrono::year_month_day today);

[[nodiscard]] Result<std::vector<records::Quote>> read_rate_cache(database::Connection& connection);
[[nodiscard]] Status cache_quote(database::Connection& connection, const std::vector<records::Quote>& quotes);
[[nodiscard]] Result<std::optional<records::Quote>> quote_exchange_rate(database::Connection& connection,
                                                                        std::string_view currency,
                                                                        std::string_view date,
                                                                        std::chrono::year_month_day today);

}  // namespace moraven::master_data
