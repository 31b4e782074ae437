#pragma once
// A parsed statement becomes bank lines of one account: every line gets an
// id derived from its content, known lines and lines before the account's
// start are counted and left out, and the new lines and balances are
// recorded as lines changes, each projected at once.

#include <cstdint>
#include <string>
#include <string_view>

#include "bank_statements/bank_records.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/bank.hpp"
#include "statement_files/statement.hpp"

namespace moraven::bank {

// 32 hex digits of a SHA-256 over account, family, date, amount, the text
// keys of counterparty and purpose, and the occurrence on that day.
std::string statement_line_id(std::string_view account_id, std::string_view family, std::string_view date,
                              std::int64_t amount_cents, std::string_view counterparty, std::string_view purpose,
                              std::uint64_t occurrence);

// Runs in the caller's transaction.
[[nodiscard]] Result<records::BankImportResult> import_statement(database::Connection& connection,
                                                                 const std::string& account_id,
                                                                 const statement_files::ParsedStatement& statement,
                                                                 bank_statements::LineSource source);

// What importing the statement would bring, and the account of its IBAN.
[[nodiscard]] Result<records::BankFilePreview> preview_statement(database::Connection& connection,
                                                                 const statement_files::ParsedStatement& statement);

}  // namespace moraven::bank
