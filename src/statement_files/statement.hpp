#pragma once
// The one in-memory statement every source of bank transactions fills: the
// CSV and camt files, their ZIP archives, the camt and MT940 answers of the
// online fetch. It lives for one import, inspection or fetch and is never
// stored as such.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace moraven::statement_files {

// The most lines a file or a camt answer may fill a statement with.
inline constexpr std::size_t kMaxStatementLines = 20000;

// Text limits of a line, in characters (Unicode scalar values).
inline constexpr std::size_t kCounterpartyLimit = 200;
inline constexpr std::size_t kPurposeLimit = 500;
inline constexpr std::size_t kReferenceLimit = 100;

struct StatementLine {
  std::string date;  // booking date, YYYY-MM-DD
  std::string counterparty;
  std::string purpose;
  std::int64_t amountCents = 0;  // received positive, paid negative
  std::optional<std::string> counterpartyIban;
  std::optional<std::string> reference;  // never empty
  friend bool operator==(const StatementLine&, const StatementLine&) = default;
};

// The closing balance of a booked day as the source states it.
struct StatedBalance {
  std::string date;  // YYYY-MM-DD
  std::int64_t cents = 0;
  friend bool operator==(const StatedBalance&, const StatedBalance&) = default;
};

struct ParsedStatement {
  std::vector<StatementLine> lines;         // reading order until sort_statement
  std::vector<StatedBalance> balances;      // never sorted
  std::optional<std::string> account_iban;  // the statement's own account, normalised
  std::uint32_t skipped_pending = 0;        // not booked: pending, declined, no date, ...
  std::uint32_t skipped_foreign = 0;        // not in euros
  bool from_camt = false;                   // read from camt XML rather than CSV
};

// Drops control characters that are not white space (so they join what
// stands around them), collapses white-space runs into single blanks with
// none at either end, and keeps the first `limit` characters. A byte that
// is no UTF-8 character becomes U+FFFD.
[[nodiscard]] std::string clean_line_text(std::string_view text, std::size_t limit);

// Appends one line without the line limit: counterparty, purpose and the
// reference are cleaned to their limits (an empty reference becomes absent);
// date and IBAN are kept as given. For the readers of the online answers.
void push_statement_line(ParsedStatement& statement, std::string date, std::int64_t amount_cents,
                         std::string_view counterparty, std::string_view purpose,
                         std::optional<std::string> counterparty_iban,
                         std::optional<std::string_view> reference);

// The same within the line limit: the 20,001st line fails with
// "core-receipts.statementTooManyLines" and is dropped.
[[nodiscard]] Status add_statement_line(ParsedStatement& statement, std::string date,
                                        std::int64_t amount_cents, std::string_view counterparty,
                                        std::string_view purpose,
                                        std::optional<std::string> counterparty_iban,
                                        std::optional<std::string_view> reference);

// Records the statement's own account (a normalised IBAN); a second,
// different one fails with "core-receipts.statementSeveralAccounts".
[[nodiscard]] Status set_statement_account(ParsedStatement& statement, std::string_view iban);

// Orders the lines by date, keeping the reading order within a day.
void sort_statement(ParsedStatement& statement);

}  // namespace moraven::statement_files
