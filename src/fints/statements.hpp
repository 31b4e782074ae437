#pragma once
// Inside an initialised dialog: the TAN medium when the bank needs one, the
// account among the bank's SEPA accounts (HKSPA), then the statement of the
// period page by page, as camt.052 (HKCAZ) when offered, else MT940 (HKKAZ).

#include <string>
#include <variant>
#include <vector>

#include "fints/dialog.hpp"
#include "statement_files/statement.hpp"

namespace moraven::fints {

// Where a FinTS step ends when it does not fail.
struct MethodChoice {
  std::vector<BankTanMethod> methods;
};
struct MediumChoice {
  std::vector<std::string> names;
};
struct TanNeeded {
  UserChallenge challenge;
};
struct StatementReceived {
  statement_files::ParsedStatement statement;
};
using FintsStep = std::variant<MethodChoice, MediumChoice, TanNeeded, StatementReceived>;

inline constexpr unsigned kMaxStatementPages = 500;
inline constexpr std::size_t kMaxStatementBytes = 67108864;

[[nodiscard]] Result<FintsStep> read_fints_accounts(FintsDialog& dialog);
[[nodiscard]] Result<FintsStep> fetch_fints_statements(FintsDialog& dialog);
void absorb_statement_answer(FintsDialog& dialog, const std::vector<FintsSegment>& answer);

// The account forms of HKKAZ and HKCAZ.
[[nodiscard]] std::string international_account(const SepaAccount& account);
[[nodiscard]] std::string national_account(const SepaAccount& account);

}  // namespace moraven::fints
