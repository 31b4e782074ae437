#pragma once
// The projection of the bank event log into the tables everything else
// reads: bank lines with their duplicate groups, state and decision, stated
// balances, and (through the links) the payments lines claim. Each event is
// applied once, when it is first stored, in whatever order events arrive.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bank_statements/bank_records.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::bank_statements {

// A rule in force with the revision of the event that recorded it last.
struct ActiveRule {
  std::uint64_t revision = 0;
  Rule rule;
};

// The rules in force (removed ones left out), by rule id.
[[nodiscard]] Result<std::vector<ActiveRule>> load_bank_rules(database::Connection& connection);

// Of the rules that match a line (equal IBANs when both have one, else the
// line's non-empty counterparty key), the one recorded last.
const ActiveRule* find_matching_bank_rule(const std::vector<ActiveRule>& rules, const std::string& counterparty_key,
                                          const std::optional<std::string>& counterparty_iban);

// Applies one newly stored event. Runs in the caller's transaction.
[[nodiscard]] Status project_bank_account(database::Connection& connection, const BankEvent& event);

// Recomputes the decision columns and links of the line's duplicate group.
[[nodiscard]] Status apply_group_decision(database::Connection& connection, const std::string& line_id,
                                          const std::vector<ActiveRule>& rules);

}  // namespace moraven::bank_statements
