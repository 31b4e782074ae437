#pragma once
// The columns of a statement's CSV header row, found by their names.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace moraven::statement_files {

// A header has at most this many cells.
inline constexpr std::size_t kMaxHeaderCells = 256;

struct StatementColumns {
  std::optional<std::size_t> amount;
  bool amountIsGross = false;  // the amount column is "brutto": look for a fee column
  std::optional<std::size_t> debit;
  std::optional<std::size_t> credit;
  std::optional<std::size_t> fee;
  std::string feeLabel;  // the fee header as written
  std::size_t date = 0;
  std::vector<std::size_t> counterparty;
  std::optional<std::size_t> payer;
  std::optional<std::size_t> payee;
  std::vector<std::size_t> purpose;
  std::vector<std::size_t> status;
  std::vector<std::size_t> currency;
  std::vector<std::size_t> ownAccount;
  std::optional<std::size_t> counterpartyIban;
  std::optional<std::size_t> transactionId;
};

// The columns when `names` (header cells in their compared form) make a
// header: at most 256 cells, an amount column or a debit and credit pair,
// and a booking-date column. `cells` are the same cells as written.
[[nodiscard]] std::optional<StatementColumns> statement_columns(const std::vector<std::string>& names,
                                                                const std::vector<std::string>& cells);

}  // namespace moraven::statement_files
