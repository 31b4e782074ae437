/*
 * Turns the user's answers about counterparties and duplicate lines into bank change events. Each
 * operation first reads the current lines or rules, refuses what doesn't fit, and only then writes
 * through append_bank_change or apply_line_decision; the tables are never updated directly here.
 * Groups of duplicates hang on the same_as column, and require_bank_line is used to get from a
 * line to the head of its group. Some operations append several events without opening a
 * transaction, so undoing the earlier ones after a failure is up to the caller.
 */
#include "bank/rules_and_duplicates.hpp"

#include "bank/decisions.hpp"
#include "bank/lines.hpp"
#include "bank_statements/event_log.hpp"
#include "bank_statements/keys.hpp"
#include "bank_statements/projection.hpp"
#include "database/query.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"

namespace moraven::bank {

namespace {

// Reads the row with exactly this id, not the head of its group, so the comparison concerns the
// two lines the user named.
Result<std::pair<std::string, std::int64_t>> line_account_and_amount(database::Connection& connection,
                                                                     const std::string& line_id) {
  auto statement = TRY(connection.prepare("SELECT account_id, amount_cents FROM bank_lines WHERE id = ?1"));
  TRY(statement.bind_all({line_id}));
  if (!TRY(statement.step())) return fail(i18n::translate("core-receipts.bankLineMissing"));
  std::pair<std::string, std::int64_t> out{TRY(statement.text(0)), TRY(statement.integer(1))};
  TRY(statement.reset());
  return out;
}

// A line without a decision and one explicitly set back to open both count as undecided.
bool decided(const BankLineRow& line) {
  return line.decision && !std::holds_alternative<records::OpenDecision>(*line.decision);
}

Status record_same_booking(database::Connection& connection, const std::string& line_id, const std::string& other) {
  TRY(bank_statements::append_bank_change(connection, records::DuplicateChange{line_id, other, true}));
  return {};
}

}  // namespace

Result<Rule> add_bank_rule_from_line(database::Connection& connection, const std::string& line_id) {
  const BankLineRow head = TRY(require_bank_line(connection, line_id));
  const std::string key = bank_statements::bank_text_key(head.counterparty);
  // A rule matches by IBAN or by text key, so a line that offers neither could not be recognised
  // again.
  if (!head.counterpartyIban && key.empty()) return fail(i18n::translate("core-receipts.bankRuleNeedsCounterparty"));
  const auto rules = TRY(bank_statements::load_bank_rules(connection));
  if (const auto* rule = bank_statements::find_matching_bank_rule(rules, key, head.counterpartyIban)) {
    const Rule found = rule->rule;
    // Only an open line is decided, with its whole amount as one private part; a line already
    // decided keeps its decision.
    if (head.state == LineState::open)
      TRY(apply_line_decision(connection, head.id, head.versions,
                              records::AssignedDecision{{records::PrivatePart{head.amountCents}}}, Forgo::no));
    return found;
  }
  Rule rule{database::new_uuid_v4(), head.counterpartyIban, head.counterparty, false};
  TRY(bank_statements::append_bank_change(connection, records::RuleChange<Rule>{rule}));
  return rule;
}

Status remove_bank_rule_by_id(database::Connection& connection, const std::string& rule_id) {
  for (const auto& active : TRY(bank_statements::load_bank_rules(connection))) {
    if (active.rule.id != rule_id) continue;
    // The whole rule is recorded again with the flag set, because the event log is only appended
    // to.
    Rule removed = active.rule;
    removed.removed = true;
    TRY(bank_statements::append_bank_change(connection, records::RuleChange<Rule>{removed}));
  }
  return {};
}

Status apply_duplicate_answer(database::Connection& connection, const std::string& line_id,
                              const std::string& other_id, bool same) {
  if (line_id == other_id) return fail(i18n::translate("core-receipts.bankDuplicateInvalid"));
  // Sign counts too: -350 and 350 cents are not the same booking. This holds for both answers, yes
  // and no.
  if (TRY(line_account_and_amount(connection, line_id)) != TRY(line_account_and_amount(connection, other_id)))
    return fail(i18n::translate("core-receipts.bankDuplicateInvalid"));

  if (same) {
    const BankLineRow a = TRY(require_bank_line(connection, line_id));
    const BankLineRow b = TRY(require_bank_line(connection, other_id));
    // Two different ids with one head are already in one group, so there is nothing to record.
    if (a.id == b.id) return {};
    if (a.conflicted || b.conflicted) return fail(i18n::translate("core-receipts.bankDuplicateConflict"));
    if (decided(a) && decided(b)) return fail(i18n::translate("core-receipts.bankDuplicateBothDecided"));
    TRY(record_same_booking(connection, line_id, other_id));
    // Joining leaves two decision histories, so one change naming the versions of both sides as
    // parents brings them together. If a is open at v1 and b is ignored at v2, the parents are v1
    // and v2 and b's decision is kept; if neither is decided, a's side is recorded as open.
    if (!a.versions.empty() && !b.versions.empty()) {
      const BankLineRow& keeps = decided(b) ? b : a;
      std::vector<std::string> parents = a.versions;
      parents.insert(parents.end(), b.versions.begin(), b.versions.end());
      TRY(bank_statements::append_bank_change(
          connection, records::DecisionChange{keeps.id, std::move(parents),
                                              keeps.decision.value_or(records::Decision(records::OpenDecision{}))}));
    }
    return {};
  }

  const BankLineRow head = TRY(require_bank_line(connection, line_id));
  std::vector<std::string> members =
      TRY(database::query_rows(connection, "SELECT id FROM bank_lines WHERE same_as = ?1 ORDER BY id", {head.id}));
  members.push_back(head.id);
  // Leaves the rest of the group. For head A with B and C, taking out A gives B and C: A is
  // recorded as different from each, then C as the same as B, so the two stay together without A.
  std::erase(members, line_id);
  // A line that was alone in its group has no members left, so the answer is recorded against the
  // other line itself.
  if (members.empty()) members.push_back(other_id);
  for (const std::string& member : members)
    TRY(bank_statements::append_bank_change(connection, records::DuplicateChange{line_id, member, false}));
  for (std::size_t i = 1; i < members.size(); ++i) TRY(record_same_booking(connection, members[i], members.front()));
  return {};
}

}  // namespace moraven::bank
