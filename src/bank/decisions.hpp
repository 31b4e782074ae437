#pragma once
// Deciding a bank line: the one place where a decision for a duplicate group
// is checked and recorded. It refuses stale views and parts that do not fit,
// takes back the payments the previous decision recorded and the new one
// drops, reopens transfer counterparts that pointed back, and appends the
// decision with the current heads as parents.

#include <string>
#include <vector>

#include "bank/records.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::bank {

// Whether payments that must be taken back but have not arrived on this
// device may be dropped from their receipts' histories.
enum class Forgo { no, yes };

// The group head, reloaded after the change. Runs in the caller's transaction.
[[nodiscard]] Result<BankLineRow> apply_line_decision(database::Connection& connection, const std::string& line_id,
                                                      const std::vector<std::string>& expected_versions,
                                                      const records::Decision& decision, Forgo forgo);

}  // namespace moraven::bank
