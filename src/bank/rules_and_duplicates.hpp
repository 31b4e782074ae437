#pragma once
// The changes the user makes beside decisions: "always private" rules per
// counterparty, and answers whether two lines are the same booking.

#include <string>

#include "bank/records.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::bank {

// The rule in force for the line's counterparty: an existing one (deciding
// the line private when it is still open) or a new one.
[[nodiscard]] Result<Rule> add_bank_rule_from_line(database::Connection& connection, const std::string& line_id);

// Retires a rule in force; any other id changes nothing.
[[nodiscard]] Status remove_bank_rule_by_id(database::Connection& connection, const std::string& rule_id);

// Joins the two lines' groups, or takes the line out of its group.
[[nodiscard]] Status apply_duplicate_answer(database::Connection& connection, const std::string& line_id,
                                            const std::string& other_id, bool same);

}  // namespace moraven::bank
