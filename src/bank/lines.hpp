#pragma once
// Reading bank lines, always through the head of their duplicate group:
// one line with what releasing it would take back and whether it waits for
// payments from another device, the parts of its decision, and the lines
// that may be the same booking.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bank/records.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::bank {

// The 13 columns every line query selects, from `line` and its twin count.
inline constexpr std::string_view kLineColumns =
    "line.id, line.account_id, line.date, line.amount_cents, line.counterparty, line.counterparty_iban, "
    "line.purpose, line.state, line.decision_json, line.heads_json, line.conflicted, line.rule_id, "
    "(SELECT COUNT(*) FROM bank_lines twin WHERE twin.same_as = line.id)";

[[nodiscard]] Result<BankLineRow> read_bank_line_row(const database::Statement& row);

// The parts of a line: of every head version when it is conflicted, else of its decision.
[[nodiscard]] Result<std::vector<records::Part>> line_decision_parts(database::Connection& connection,
                                                                     const BankLineRow& row);

// Fills takesBack and waits; `missing` (receipt ids not in this workspace) is
// given by the listing only.
[[nodiscard]] Status complete_bank_line_row(database::Connection& connection, BankLineRow& row,
                                            const std::optional<std::set<std::string>>& missing);

// The head of the line's group, completed, or none.
[[nodiscard]] Result<std::optional<BankLineRow>> load_bank_line(database::Connection& connection,
                                                                const std::string& line_id);
// The same, "core-receipts.bankLineMissing" when there is no such line.
[[nodiscard]] Result<BankLineRow> require_bank_line(database::Connection& connection, const std::string& line_id);

// A recorded or booked payment part and whether its receipt and entry are here.
struct PaymentCheck {
  std::string receiptId;
  std::string entryId;
  records::PartOrigin origin = records::PartOrigin::recorded;
  bool exists = false;
  bool arrived = false;
};
[[nodiscard]] Result<std::vector<PaymentCheck>> check_payment_parts(database::Connection& connection,
                                                                    const std::vector<records::Part>& parts,
                                                                    const std::set<std::string>& excluded);

[[nodiscard]] Result<DuplicateCandidates> find_duplicate_candidates(database::Connection& connection,
                                                                    const std::string& line_id);

}  // namespace moraven::bank
