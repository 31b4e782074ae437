#pragma once
// The Qonto business account interface: the settled transactions of one
// IBAN from a start date, 100 to a page and at most 100 pages, as statement
// lines with the stated balance of each day. Also the German calendar date
// of a point in time, which the PayPal client uses too.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/http/http.hpp"
#include "statement_files/statement.hpp"

namespace moraven::qonto {

// Login and secret key joined by ":", without white space or control characters.
[[nodiscard]] bool check_qonto_key(std::string_view key);

// The sorted statement, or the translated error.
[[nodiscard]] Result<statement_files::ParsedStatement> fetch_qonto_statement(const platform::http::Client& client,
                                                                             std::string_view base,
                                                                             std::string_view key,
                                                                             std::string_view iban,
                                                                             std::string_view start_date);

// The last Sunday of a month, or none.
[[nodiscard]] std::optional<std::chrono::year_month_day> last_sunday_of_month(int year, unsigned month);
// The calendar date in Germany (CET, CEST by the EU rule) of a UTC instant.
[[nodiscard]] std::chrono::year_month_day german_local_date(std::chrono::sys_seconds at);
[[nodiscard]] std::string iso_date(std::chrono::year_month_day day);

}  // namespace moraven::qonto
