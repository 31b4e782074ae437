/*
 * Turns stored bank events into table rows, comparing revisions so that a late event still finds
 * its place. project_bank_account hands an event to the function for its kind, and changes to
 * lines, rules, duplicates and decisions lead on to apply_group_decision. That step works out the
 * state of a whole duplicate group and writes it on one row, the head. It finds the group through
 * same_as, so rows must be stored and duplicates marked before it runs. Rules and decisions are
 * read back from the log, so an event has to be stored there before it is projected.
 */
#include "bank_statements/projection.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "bank_statements/bank_events.hpp"
#include "bank_statements/bank_links.hpp"
#include "bank_statements/duplicate_groups.hpp"
#include "bank_statements/keys.hpp"
#include "bank_statements/line_states.hpp"
#include "database/query.hpp"
#include "records/json.hpp"

namespace moraven::bank_statements {

namespace {

using LinesChange = records::LinesChange<Line, Balance, LineSource>;

// Absent text becomes SQL NULL, which the CASE branches for IBAN and reference test. An empty
// string would count as a value there and win the MIN.
database::SqlValue nullable(const std::optional<std::string>& text) {
  if (text) return *text;
  return std::monostate{};
}

Status project_lines(database::Connection& connection, const BankEvent& event, const LinesChange& change) {
  const auto account = TRY(load_bank_account(connection, change.accountId));
  // Lines of a removed account are not projected; project_account replays them from the log if the
  // account comes back. An account that is not known yet does not hold its lines back.
  if (account && account->removed) return {};
  const auto revision = static_cast<std::int64_t>(event.revision);
  const std::string family(statement_family(change.source));
  for (std::size_t i = 0; i < change.lines.size(); ++i) {
    const Line& line = change.lines[i];
    // A line id that is already stored keeps the wording of its earliest sighting. With (3, 'b')
    // stored, an incoming (2, 'x') replaces counterparty, purpose, index and event, while (3, 'c')
    // leaves them. The SET expressions all read the old row, so lowering seen_revision does not
    // disturb the other comparisons. IBAN and reference take the smaller value whatever the order
    // of arrival; the NULL branches are needed because SQLite's two-argument MIN yields NULL if
    // either side is NULL.
    TRY(connection.run(
        "INSERT INTO bank_lines(id, account_id, date, amount_cents, counterparty, counterparty_key, "
        "counterparty_iban, purpose, reference, family, seen_revision, seen_event, seen_index) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)\n"
        "ON CONFLICT(id) DO UPDATE SET\n"
        "counterparty = CASE WHEN (excluded.seen_revision, excluded.seen_event) < (seen_revision, seen_event) "
        "THEN excluded.counterparty ELSE counterparty END,\n"
        "purpose = CASE WHEN (excluded.seen_revision, excluded.seen_event) < (seen_revision, seen_event) "
        "THEN excluded.purpose ELSE purpose END,\n"
        "seen_index = CASE WHEN (excluded.seen_revision, excluded.seen_event) < (seen_revision, seen_event) "
        "THEN excluded.seen_index ELSE seen_index END,\n"
        "seen_event = CASE WHEN (excluded.seen_revision, excluded.seen_event) < (seen_revision, seen_event) "
        "THEN excluded.seen_event ELSE seen_event END,\n"
        "counterparty_iban = CASE WHEN counterparty_iban IS NULL THEN excluded.counterparty_iban "
        "WHEN excluded.counterparty_iban IS NULL THEN counterparty_iban "
        "ELSE MIN(counterparty_iban, excluded.counterparty_iban) END,\n"
        "reference = CASE WHEN reference IS NULL THEN excluded.reference "
        "WHEN excluded.reference IS NULL THEN reference ELSE MIN(reference, excluded.reference) END,\n"
        "seen_revision = MIN(seen_revision, excluded.seen_revision)",
        {line.id, change.accountId, line.date, line.amountCents, line.counterparty, bank_text_key(line.counterparty),
         nullable(line.counterpartyIban), line.purpose, nullable(line.reference), family, revision, event.eventId,
         static_cast<std::int64_t>(i)}));
  }
  for (const Balance& balance : change.balances) {
    // The later event wins for a date, with the event id breaking a tie in revision. If revision 7
    // is stored and revision 5 arrives afterwards, the WHERE clause leaves the row alone.
    TRY(connection.run(
        "INSERT INTO bank_balances(account_id, date, cents, revision, event_id) VALUES(?1, ?2, ?3, ?4, ?5)\n"
        "ON CONFLICT(account_id, date) DO UPDATE SET cents = excluded.cents, revision = excluded.revision, "
        "event_id = excluded.event_id\n"
        "WHERE (excluded.revision, excluded.event_id) > (bank_balances.revision, bank_balances.event_id)",
        {change.accountId, balance.date, balance.cents, revision, event.eventId}));
  }

  const auto rules = TRY(load_bank_rules(connection));
  // Duplicates are marked once per distinct amount, and only after the whole event is stored, so
  // that lines arriving together are all there to be compared.
  std::set<std::int64_t> amounts;
  for (const Line& line : change.lines) amounts.insert(line.amountCents);
  for (std::int64_t amount : amounts)
    for (const std::string& id : TRY(mark_duplicate_lines(connection, change.accountId, amount)))
      TRY(apply_group_decision(connection, id, rules));
  // The event's own lines are worked out even if no duplicate mark touched them, because a
  // decision or a rule may have been recorded before the line arrived.
  for (const Line& line : change.lines) TRY(apply_group_decision(connection, line.id, rules));
  return {};
}

Status project_rule(database::Connection& connection) {
  const auto rules = TRY(load_bank_rules(connection));
  // Only heads without a decision or with an open one can change through a rule. The rule_id test
  // brings in lines an earlier rule made private, so that removing that rule can open them again.
  // The ids are collected first because the loop rewrites the columns this query filters on.
  const auto ids = TRY(database::query_rows(
      connection,
      "SELECT id FROM bank_lines WHERE same_as IS NULL "
      "AND (decision_json IS NULL OR json_extract(decision_json, '$.state') = 'open') "
      "AND (rule_id IS NOT NULL OR state = ?1)",
      {std::string("open")}));
  for (const std::string& id : ids) TRY(apply_group_decision(connection, id, rules));
  return {};
}

Status project_duplicate(database::Connection& connection, const records::DuplicateChange& change) {
  auto statement = TRY(connection.prepare("SELECT account_id, amount_cents FROM bank_lines WHERE id = ?1"));
  TRY(statement.bind_all({change.lineId}));
  // An answer about a line that has no row changes nothing now; project_lines marks duplicates
  // again when the line arrives.
  if (!TRY(statement.step())) return {};
  const std::string account_id = TRY(statement.text(0));
  const std::int64_t amount = TRY(statement.integer(1));
  // Ends the read on bank_lines before the steps below write to that table.
  TRY(statement.reset());
  const auto rules = TRY(load_bank_rules(connection));
  for (const std::string& id : TRY(mark_duplicate_lines(connection, account_id, amount)))
    TRY(apply_group_decision(connection, id, rules));
  return {};
}

Status project_account(database::Connection& connection, const Account& changed) {
  // Works from the loaded account and not from the event's copy, since a later change to the
  // account may already be stored.
  const auto account = TRY(load_bank_account(connection, changed.id));
  if (!account) return {};
  if (account->removed) {
    // Links go first: they are found through the account's lines and could no longer be matched
    // once those are deleted.
    TRY(connection.run(
        "DELETE FROM bank_links WHERE line_id IN (SELECT id FROM bank_lines WHERE account_id = ?1)",
        {account->id}));
    TRY(connection.run("DELETE FROM bank_lines WHERE account_id = ?1", {account->id}));
    TRY(connection.run("DELETE FROM bank_balances WHERE account_id = ?1", {account->id}));
    return {};
  }
  const auto present = TRY(database::query_rows(
      connection, "SELECT id FROM bank_lines WHERE account_id = ?1 LIMIT 1", {account->id}));
  // With lines present, a change such as a new name needs no rebuild. With none, the stored line
  // events are replayed, which also restores balances; replaying a balance that is still there
  // does no harm, as its row gives way only to a later event.
  if (!present.empty()) return {};
  for (const BankEvent& lines : TRY(load_bank_event_payloads(connection, "lines", account->id)))
    TRY(project_bank_account(connection, lines));
  return {};
}

// Needs an overload for each kind of change, or std::visit does not compile. It holds references
// only, so it must not outlive the event and connection it was made with.
struct Projector {
  database::Connection& connection;
  const BankEvent& event;

  Status operator()(const records::AccountChange<Account>& change) const {
    return project_account(connection, change.account);
  }
  Status operator()(const LinesChange& change) const { return project_lines(connection, event, change); }
  Status operator()(const records::DecisionChange& change) const {
    const auto rules = TRY(load_bank_rules(connection));
    return apply_group_decision(connection, change.lineId, rules);
  }
  Status operator()(const records::RuleChange<Rule>&) const { return project_rule(connection); }
  Status operator()(const records::DuplicateChange& change) const { return project_duplicate(connection, change); }
};

// Gathers the decisions recorded on any line of the group, so one made on a duplicate counts for
// the head as well.
Result<std::vector<DecisionVersion>> group_versions(database::Connection& connection,
                                                    const std::vector<std::string>& group) {
  std::vector<DecisionVersion> versions;
  for (const std::string& id : group) {
    for (BankEvent& event : TRY(load_bank_event_payloads(connection, "decision", id))) {
      auto* change = std::get_if<records::DecisionChange>(&event.change);
      if (change == nullptr) continue;
      versions.push_back(DecisionVersion{event.eventId, std::move(change->parents), event.revision,
                                         std::move(change->decision)});
    }
  }
  return versions;
}

}  // namespace

Result<std::vector<ActiveRule>> load_bank_rules(database::Connection& connection) {
  std::map<std::string, ActiveRule> rules;
  for (BankEvent& event : TRY(load_bank_event_payloads(connection, "rule", std::nullopt))) {
    auto* change = std::get_if<records::RuleChange<Rule>>(&event.change);
    if (change == nullptr) continue;
    const std::string id = change->rule.id;
    // The last event loaded for a rule id wins, so the result rests on the load order. Removals
    // must enter the map too: dropping them here would leave the rule's earlier version in force.
    rules.insert_or_assign(id, ActiveRule{event.revision, std::move(change->rule)});
  }
  std::vector<ActiveRule> out;
  for (auto& [id, rule] : rules)
    if (!rule.rule.removed) out.push_back(std::move(rule));
  return out;
}

const ActiveRule* find_matching_bank_rule(const std::vector<ActiveRule>& rules, const std::string& counterparty_key,
                                          const std::optional<std::string>& counterparty_iban) {
  const ActiveRule* best = nullptr;
  for (const ActiveRule& rule : rules) {
    bool matches = false;
    // Two known IBANs settle the match alone: if they differ, equal names do not help. The name
    // key counts only when either side lacks an IBAN, and an empty key matches no rule.
    if (counterparty_iban && rule.rule.counterpartyIban)
      matches = *counterparty_iban == *rule.rule.counterpartyIban;
    else
      matches = !counterparty_key.empty() && bank_text_key(rule.rule.counterparty) == counterparty_key;
    if (!matches) continue;
    // Equal revisions are settled by the larger rule id, so the order of the vector has no
    // influence. The result points into rules and is valid only as long as that vector is
    // unchanged.
    if (best == nullptr || std::tie(rule.revision, rule.rule.id) > std::tie(best->revision, best->rule.id))
      best = &rule;
  }
  return best;
}

Status project_bank_account(database::Connection& connection, const BankEvent& event) {
  return std::visit(Projector{connection, event}, static_cast<const BankChange::variant&>(event.change));
}

Status apply_group_decision(database::Connection& connection, const std::string& line_id,
                            const std::vector<ActiveRule>& rules) {
  auto statement = TRY(connection.prepare(
      "SELECT counted.id, counted.counterparty_key, counted.counterparty_iban FROM bank_lines line "
      "JOIN bank_lines counted ON counted.id = COALESCE(line.same_as, line.id) WHERE line.id = ?1"));
  TRY(statement.bind_all({line_id}));
  // A decision can come before its line. Without a row there is nothing to update, and
  // project_lines calls this again once the line is stored.
  if (!TRY(statement.step())) return {};
  const std::string head = TRY(statement.text(0));
  const std::string key = TRY(statement.text(1));
  const auto iban = TRY(statement.optional_text(2));
  TRY(statement.reset());

  const auto members = TRY(database::query_rows(connection, "SELECT id FROM bank_lines WHERE same_as = ?1", {head}));
  std::vector<std::string> group{head};
  group.insert(group.end(), members.begin(), members.end());
  const std::vector<DecisionVersion> versions = TRY(group_versions(connection, group));

  // A version named as a parent has been superseded; those left are current. If A and B name no
  // parents, both are current and the line is conflicted. A later C naming A and B leaves only C
  // and ends the conflict. The views and pointers refer into versions, which therefore must not
  // change below.
  std::set<std::string_view> named;
  for (const DecisionVersion& version : versions)
    for (const std::string& parent : version.parents) named.insert(parent);
  std::vector<const DecisionVersion*> current;
  for (const DecisionVersion& version : versions)
    if (!named.contains(version.eventId)) current.push_back(&version);
  std::ranges::sort(current, [](const DecisionVersion* a, const DecisionVersion* b) {
    return std::tie(a->revision, a->eventId) < std::tie(b->revision, b->eventId);
  });
  std::vector<std::string> heads;
  for (const DecisionVersion* version : current) heads.push_back(version->eventId);

  const ActiveRule* rule = find_matching_bank_rule(rules, key, iban);
  std::string state = "open";
  database::SqlValue decision_json;
  database::SqlValue rule_id;
  std::optional<DecisionVersion> chosen;
  if (current.empty()) {
    if (rule != nullptr) {
      state = "private";
      rule_id = rule->rule.id;
    }
  } else {
    // In a conflict the latest version supplies the state, while heads_json lists all current ones
    // so that the next decision can name them as parents.
    chosen = *current.back();
    decision_json = records::write_json(chosen->decision);
    const bool open = std::holds_alternative<records::OpenDecision>(chosen->decision);
    // A rule overrides an open decision only if it is newer: a rule at revision 9 makes a line
    // reopened at 7 private, but one reopened at 12 stays open.
    if (open && rule != nullptr && rule->revision > chosen->revision) {
      state = "private";
      rule_id = rule->rule.id;
    } else {
      state = std::string(bank_line_state_name(chosen->decision));
    }
  }
  TRY(connection.run(
      "UPDATE bank_lines SET state = ?1, decision_json = ?2, heads_json = ?3, conflicted = ?4, rule_id = ?5 "
      "WHERE id = ?6",
      {state, decision_json, records::write_json(heads), std::int64_t{current.size() >= 2 ? 1 : 0}, rule_id, head}));
  // Duplicates are set back to neutral values, so the group's decision stands on the head alone
  // and is not counted twice.
  for (const std::string& member : members)
    TRY(connection.run(
        "UPDATE bank_lines SET state = 'open', decision_json = NULL, heads_json = '[]', conflicted = 0, "
        "rule_id = NULL WHERE id = ?1",
        {member}));
  // chosen is empty if only a rule made the line private.
  return write_group_links(connection, head, members, chosen, versions);
}

}  // namespace moraven::bank_statements
