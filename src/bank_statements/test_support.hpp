/*
 * Gives tests a temporary workspace with its connection locked for the whole test, and helpers
 * that insert rows without going through the projection. Nothing is derived on the way: duplicate
 * marks, states and keys are exactly what the helper writes, so a test must pass values that fit
 * together.
 */
#pragma once
// A workspace with bank accounts, lines, links and receipts written straight
// into its tables, for the tests of this module.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bank_statements/bank_records.hpp"
#include "database/uuid.hpp"
#include "records/json.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::bank_statements::testing_support {

class BankWorkspace : public ::testing::Test {
 protected:
  BankWorkspace() : guard_(workspace_.storage().lock_workspace_connection().value()) {}

  database::Connection& db() { return guard_.connection(); }

  void run(std::string_view sql, const database::SqlValues& values = {}) {
    auto done = db().run(sql, values);
    // ASSERT leaves only this helper, so the calling test goes on after a failed statement.
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  void record_account(const Account& account) {
    // Only the event row is written. The counter gives each recorded account a higher revision
    // than the one before, so recording an account again stands for a later change.
    const BankEvent event{.eventId = database::new_uuid_v4(),
                          .deviceId = database::new_uuid_v4(),
                          .occurredAt = "2025-01-01T10:00:00+00:00",
                          .revision = ++revision_,
                          .change = records::AccountChange<Account>{account}};
    run("INSERT INTO bank_events(event_id, revision, kind, subject, payload_json) VALUES(?1, ?2, 'account', "
        "?3, ?4)",
        {event.eventId, static_cast<std::int64_t>(event.revision), account.id, records::write_json(event)});
  }

  void add_line(const std::string& id, const std::string& account_id, const std::string& date,
                std::int64_t cents, const std::string& state = "open",
                const std::optional<std::string>& same_as = std::nullopt) {
    // Left unset, this stores NULL, which marks the line as the head of its own group.
    database::SqlValue same;
    if (same_as) same = *same_as;
    run("INSERT INTO bank_lines(id, account_id, date, amount_cents, counterparty, counterparty_key, purpose, "
        "family, "
        "seen_revision, seen_event, seen_index, same_as, state) "
        "VALUES(?1, ?2, ?3, ?4, 'Muster', 'muster', '', 'csv', 1, 'e', 0, ?5, ?6)",
        {id, account_id, date, cents, same, state});
  }

  void add_balance(const std::string& account_id, const std::string& date, std::int64_t cents) {
    run("INSERT INTO bank_balances(account_id, date, cents, revision, event_id) VALUES(?1, ?2, ?3, 1, 'e')",
        {account_id, date, cents});
  }

 private:
  // Must be declared before guard_, which is initialised from it and has to be destroyed first.
  testing::TempWorkspace workspace_;
  storage::ConnectionGuard guard_;
  std::uint64_t revision_ = 0;
};

inline Account account_named(std::string id, std::string name, bool closed = false) {
  return Account{.id = std::move(id), .name = std::move(name), .startDate = "2025-01-01", .closed = closed};
}

}  // namespace moraven::bank_statements::testing_support
