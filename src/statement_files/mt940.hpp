#pragma once
// MT940 statements as the online fetch receives them from banks without
// camt: fields :20: to :86:, one line per :61: booking with the purpose of
// the :86: after it (structured ?20..?63 sub-fields or plain text), the
// closing and opening balances, and the bookings of statements not in euro
// counted and left out. Not a statement file format: only the fetch reads it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "statement_files/statement.hpp"

namespace moraven::statement_files {

// The statement in reading order (the caller sorts), or the text of
// "core-receipts.fintsAnswerInvalid". A blank text is an empty statement.
[[nodiscard]] Result<ParsedStatement> parse_mt940(std::string_view text);

// YYMMDD as 20YY-MM-DD when it is a real day.
[[nodiscard]] std::optional<std::string> parse_mt940_date(std::string_view text);

// Digits with a decimal comma and at most two decimals.
[[nodiscard]] std::optional<std::int64_t> parse_mt940_amount(std::string_view text);

// The SEPA remittance text after "SVWZ+" up to the next purpose key, or the
// whole text; trimmed.
[[nodiscard]] std::string split_sepa_purpose(std::string_view text);

}  // namespace moraven::statement_files
