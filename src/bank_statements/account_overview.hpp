#pragma once
// Each bank account as the bank overview lists it: its balance, how far its
// stated balances are backed by the imported lines, how many lines wait in
// each state and the date of its latest line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank_statements/bank_records.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::bank_statements {

// The first place where two consecutive stated balances disagree with the
// lines between them, by how many cents.
struct BalanceGap {
  std::string from;
  std::string to;
  std::int64_t cents = 0;
  friend bool operator==(const BalanceGap&, const BalanceGap&) = default;
};

struct BalanceState {
  std::optional<Balance> balance;
  // The latest stated balance up to which every stated balance agrees with the lines.
  std::optional<std::string> completeUntil;
  std::optional<BalanceGap> gap;
  friend bool operator==(const BalanceState&, const BalanceState&) = default;
};

// Heads of duplicate groups per state.
struct LineCounts {
  std::uint64_t open = 0;
  std::uint64_t awaiting = 0;
  std::uint64_t assigned = 0;
  std::uint64_t privateLines = 0;
  std::uint64_t ignored = 0;
  friend bool operator==(const LineCounts&, const LineCounts&) = default;
};

struct OverviewAccount : Account {
  LineCounts counts;
  std::optional<std::string> lastDate;
  BalanceState balances;
};

// The counter of a state; "open" and every unknown state count as open.
std::uint64_t& state_count_slot(LineCounts& counts, std::string_view state);

[[nodiscard]] Result<BalanceState> account_balances(database::Connection& connection, const Account& account);

// The current accounts, open ones first, each group by lower-cased name.
[[nodiscard]] Result<std::vector<OverviewAccount>> bank_line_counts(database::Connection& connection);

}  // namespace moraven::bank_statements
