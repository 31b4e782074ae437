/*
 * Rebuilds bank accounts from the event log: rows of bank_events are read in order, each payload
 * is parsed, and the last change of an account wins. The account functions go through
 * load_bank_event_payloads, which parses with parse_bank_event, so one unreadable payload fails
 * the whole load. Nothing is cached; each call replays the events it needs.
 */
#include "bank_statements/bank_events.hpp"

#include <variant>

#include "i18n/translate.hpp"

namespace moraven::bank_statements {

Result<BankEvent> parse_bank_event(std::string_view text) {
  auto event = records::read_json<BankEvent>(text);
  // The parser's own error is dropped here, so callers see the same message whatever was wrong
  // with the text.
  if (!event) return fail(i18n::translate("core-receipts.bankEventInvalid"));
  return std::move(*event);
}

Result<std::vector<BankEvent>> load_bank_event_payloads(database::Connection& connection,
                                                        std::string_view kind,
                                                        const std::optional<std::string>& subject) {
  // The event id settles the order of events with equal revisions, so replaying the same rows
  // gives the same result each time.
  auto statement = TRY(connection.prepare(
      "SELECT payload_json FROM bank_events WHERE kind = ?1 AND (?2 IS NULL OR subject = ?2) "
      "ORDER BY revision, event_id"));
  // Stays at its default when no subject is given; the ?2 IS NULL test depends on that being bound
  // as NULL.
  database::SqlValue subject_value;
  if (subject) subject_value = *subject;
  TRY(statement.bind_all({std::string(kind), subject_value}));
  std::vector<BankEvent> events;
  while (TRY(statement.step())) {
    const std::string payload = TRY(statement.text(0));
    events.push_back(TRY(parse_bank_event(payload)));
  }
  return events;
}

Result<std::map<std::string, Account>> load_bank_accounts(database::Connection& connection) {
  std::map<std::string, Account> accounts;
  for (const BankEvent& event : TRY(load_bank_event_payloads(connection, "account", std::nullopt))) {
    const auto* change = std::get_if<records::AccountChange<Account>>(&event.change);
    if (change == nullptr) continue;
    accounts.insert_or_assign(change->account.id, change->account);
  }
  // Removed accounts are dropped only after the replay. Skipping their changes inside the loop
  // would leave the earlier, unremoved state in the map, while a later change without the flag
  // must bring the account back.
  std::erase_if(accounts, [](const auto& entry) { return entry.second.removed; });
  return accounts;
}

Result<std::optional<Account>> load_bank_account(database::Connection& connection, const std::string& account_id) {
  std::optional<Account> account;
  // The subject column narrows the rows, but the id inside the payload decides whether a change
  // counts.
  for (BankEvent& event : TRY(load_bank_event_payloads(connection, "account", account_id)))
    if (auto* change = std::get_if<records::AccountChange<Account>>(&event.change))
      if (change->account.id == account_id) account = std::move(change->account);
  return account;
}

Result<std::optional<Account>> load_active_bank_account(database::Connection& connection,
                                                        const std::string& account_id) {
  auto account = TRY(load_bank_account(connection, account_id));
  // A removed account is a successful result without a value, not an error.
  if (account && account->removed) return std::optional<Account>();
  return account;
}

Result<std::vector<std::string>> listed_removed_accounts(database::Connection& connection,
                                                         const std::vector<std::string>& ids) {
  std::vector<std::string> removed;
  // Replays the events once per id. An unknown id is passed over, and an id listed twice can
  // appear twice in the result.
  for (const std::string& id : ids) {
    const auto account = TRY(load_bank_account(connection, id));
    if (account && account->removed) removed.push_back(id);
  }
  return removed;
}

}  // namespace moraven::bank_statements
