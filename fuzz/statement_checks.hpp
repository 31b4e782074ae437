#pragma once
// What every statement a reader gives back must hold, for the fuzz targets
// of the statement readers: the line limit, ISO dates, the text limits of a
// line and an order by date when it was sorted.

#include <cstdlib>

#include "database/sqlite.hpp"
#include "statement_files/statement.hpp"
#include "tax/dates.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::fuzz {

inline void check_statement(const statement_files::ParsedStatement& statement, bool sorted, bool limited) {
  using namespace statement_files;
  if (limited && statement.lines.size() > kMaxStatementLines) std::abort();
  for (std::size_t i = 0; i < statement.lines.size(); ++i) {
    const StatementLine& line = statement.lines[i];
    if (!tax::is_canonical_date(line.date)) std::abort();
    if (!database::is_valid_utf8(line.counterparty) || !database::is_valid_utf8(line.purpose)) std::abort();
    if (tax::character_count(line.counterparty) > kCounterpartyLimit) std::abort();
    if (tax::character_count(line.purpose) > kPurposeLimit) std::abort();
    if (line.reference &&
        (line.reference->empty() || tax::character_count(*line.reference) > kReferenceLimit))
      std::abort();
    if (sorted && i > 0 && line.date < statement.lines[i - 1].date) std::abort();
  }
  for (const auto& balance : statement.balances)
    if (!tax::is_canonical_date(balance.date)) std::abort();
}

}  // namespace moraven::fuzz
