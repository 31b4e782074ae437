#pragma once
// The PayPal transaction search of the user's own REST app: a token by the
// client credentials, then windows of at most 31 days from the start date
// up to now, pages of 500 in each, into statement lines (a fee of its own
// before its payment) and the stated balance of each day.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/http/http.hpp"
#include "records/bank.hpp"
#include "statement_files/statement.hpp"

namespace moraven::paypal {

inline constexpr unsigned kMaxPagesPerWindow = 20;

// The sorted statement of the transactions from the start date (YYYY-MM-DD) until `now`.
[[nodiscard]] Result<statement_files::ParsedStatement> fetch_paypal_statement(
    const platform::http::Client& client, std::string_view base, std::string_view client_id, std::string_view secret,
    std::string_view start_date, std::chrono::sys_seconds now);

[[nodiscard]] std::optional<std::int64_t> parse_paypal_money(std::string_view text);
[[nodiscard]] std::string paypal_counterparty_name(const std::optional<records::paypal::Payer>& payer);

// One transaction into the statement and the day balances.
[[nodiscard]] Status paypal_transactions_to_lines(statement_files::ParsedStatement& statement,
                                                  std::map<std::string, std::int64_t>& balances,
                                                  const records::paypal::Detail& detail, std::string_view start_date);

}  // namespace moraven::paypal
