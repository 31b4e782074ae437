/*
 * Checks the strict reading of a single event payload and the replay of account events into
 * current accounts. The reading tests start from one valid JSON text and alter it in one place at
 * a time. The replay tests write events into a workspace database and load them through
 * load_bank_accounts.
 */
#include "bank_statements/bank_events.hpp"

#include "bank_statements/test_support.hpp"
#include "i18n/translate.hpp"

namespace moraven::bank_statements {
namespace {

using testing_support::account_named;
using testing_support::BankWorkspace;

const std::string kAccountEvent =
    R"({"formatVersion":3,"eventId":"e1","deviceId":"d","occurredAt":"2025-01-01T10:00:00+00:00","revision":1,)"
    R"("change":{"kind":"account","account":{"id":"a","name":"Giro","startDate":"2025-01-01"}}})";

TEST(BankEventReading, an_account_without_flags_is_open_and_not_removed) {
  // White space after the object is accepted, unlike the extra brace in the next test.
  auto event = parse_bank_event(kAccountEvent + "  \n");
  ASSERT_TRUE(event.has_value()) << event.error();
  const auto& change = std::get<records::AccountChange<Account>>(event->change);
  // Absent keys must give the member defaults: no IBAN, no stated balance, and both flags false.
  EXPECT_EQ(change.account, (Account{.id = "a", .name = "Giro", .startDate = "2025-01-01"}));
}

TEST(BankEventReading, refuses_unknown_keys_unknown_changes_and_trailing_text_alike) {
  std::string unknown_key = kAccountEvent;
  unknown_key.replace(unknown_key.find("\"name\""), 0, R"("colour":"red",)");
  std::string transfer = kAccountEvent;
  // The search text matches the kind's value followed by the account key; replacing 9 characters,
  // the quotes included, changes only the value.
  transfer.replace(transfer.find("\"account\",\"account\""), 9, "\"transfer\"");
  for (const std::string& text : {unknown_key, transfer, kAccountEvent + "}"}) {
    auto refused = parse_bank_event(text);
    ASSERT_FALSE(refused.has_value()) << text;
    EXPECT_EQ(refused.error(), i18n::translate("core-receipts.bankEventInvalid"));
  }
}

class BankAccounts : public BankWorkspace {};

TEST_F(BankAccounts, the_last_change_of_an_account_counts_and_removed_accounts_are_left_out) {
  record_account(account_named("a", "Giro"));
  record_account(account_named("b", "Tagesgeld"));
  record_account(account_named("a", "Giro renamed"));
  Account removed = account_named("b", "Tagesgeld");
  removed.removed = true;
  // The removal has to be recorded last, because the last change of "b" decides.
  record_account(removed);

  auto accounts = load_bank_accounts(db());
  ASSERT_TRUE(accounts.has_value()) << accounts.error();
  ASSERT_EQ(accounts->size(), 1u);
  EXPECT_EQ(accounts->at("a").name, "Giro renamed");
}

TEST_F(BankAccounts, a_damaged_payload_fails_the_load) {
  // An empty object is valid JSON but lacks the required keys, so the failure comes from the
  // record's form and must reach the caller unchanged.
  run("INSERT INTO bank_events(event_id, revision, kind, subject, payload_json) VALUES('x', 1, 'account', "
      "'a', '{}')");
  EXPECT_EQ(load_bank_accounts(db()).error(), i18n::translate("core-receipts.bankEventInvalid"));
}

}  // namespace
}  // namespace moraven::bank_statements
