/*
 * Checks saving and removing bank accounts through the commands, from the JSON request to the JSON
 * answer or the translated error. The cases centre on identity: an account's id follows from its
 * IBAN when it is created with one, then stays fixed, and decides whether the lines of a removed
 * account return. Further cases cover limits, booking accounts and the refusal to remove an
 * account that is in use.
 */
#include "bank/accounts.hpp"

#include "bank/test_support.hpp"
#include "i18n/translate.hpp"

namespace moraven::bank {
namespace {

using testing_support::BankCommandWorkspace;
using testing_support::line_of;

// The normalised form, without spaces and in capitals, which is also the form the id is derived
// from.
constexpr std::string_view kIban = "DE89370400440532013000";

class AccountCommands : public BankCommandWorkspace {};

TEST_F(AccountCommands, a_typed_iban_is_stored_normalised_under_the_id_every_device_derives) {
  // Name and IBAN arrive with stray spaces and the IBAN partly in lower case. The answer has to
  // hold "Giro Konto" and kIban, and the blank bookingAccount has to be absent from it.
  const auto saved = call("save_bank_account",
                          R"({"account":{"name":"  Giro   Konto ","iban":" de89 3704 0044 0532 0130 00",)"
                          R"("bookingAccount":" ","startDate":"2025-01-01"}})");
  EXPECT_EQ(saved.text(), fmt::format(R"({{"id":"{}","name":"Giro Konto","iban":"{}","startDate":"2025-01-01"}})",
                                      account_id_of_iban(kIban), kIban));
  EXPECT_EQ(account_id_of_iban(kIban), account_id_of_iban(kIban));
}

TEST_F(AccountCommands, saving_without_a_change_appends_nothing_and_an_iban_cannot_change) {
  const std::string id = account(R"({"name":"Giro","iban":"DE89370400440532013000","startDate":"2025-01-01"})");
  const auto events = bank_events();
  ok(call("save_bank_account",
          fmt::format(R"({{"account":{{"id":"{}","name":"Giro","iban":"{}","startDate":"2025-01-01"}}}})", id, kIban)));
  // Saving equal values must not add to the event log, so the events are compared as a whole.
  EXPECT_EQ(bank_events(), events);
  // Once set, an IBAN can be neither exchanged for another nor cleared with null.
  for (std::string_view iban : {R"("GB82WEST12345698765432")", "null"}) {
    const auto changed = call("save_bank_account",
                              fmt::format(R"({{"account":{{"id":"{}","name":"Giro","iban":{},"startDate":"2025-01-01"}}}})",
                                          id, iban));
    EXPECT_EQ(changed.text(), i18n::translate("core-receipts.bankAccountIbanFixed"));
  }
  // No id is sent here, so the account counts as new, and its IBAN, once normalised, is found on
  // Giro. The error names the account that holds it.
  const auto twice = call("save_bank_account", R"({"account":{"name":"Zweit","iban":"DE89 3704 0044 0532 0130 00",)"
                                               R"("startDate":"2025-01-01"}})");
  EXPECT_EQ(twice.text(), i18n::translate("core-receipts.bankAccountIbanTaken", {{"name", "Giro"}}));
}

// An account without an IBAN gets a random id. When the IBAN is added later, the id sent along
// takes precedence over the one the IBAN would give.
TEST_F(AccountCommands, an_account_without_iban_takes_one_later_and_keeps_its_id) {
  const std::string id = account(R"({"name":"Kasse","startDate":"2025-01-01"})");
  const auto saved = ok(call(
      "save_bank_account",
      fmt::format(R"({{"account":{{"id":"{}","name":"Kasse","iban":"{}","startDate":"2025-01-01"}}}})", id, kIban)));
  EXPECT_EQ(saved.find("id")->as_string(), id);
}

TEST_F(AccountCommands, limits_and_booking_accounts_of_the_profile) {
  // The limit is inclusive: 10000000000000 cents, or 100 billion whole units, is accepted, and one
  // cent more is refused.
  EXPECT_TRUE(call("save_bank_account", R"({"account":{"name":"A","startDate":"2025-01-01",)"
                                        R"("statedBalance":{"date":"2024-12-31","cents":10000000000000}}})")
                  .ok());
  EXPECT_EQ(call("save_bank_account", R"({"account":{"name":"B","startDate":"2025-01-01",)"
                                      R"("statedBalance":{"date":"2024-12-31","cents":10000000000001}}})")
                .text(),
            i18n::translate("core-receipts.bankAccountInvalid"));
  // The draft itself is well formed; it fails because the accounting profile does not list booking
  // account 99999.
  EXPECT_EQ(call("save_bank_account", R"({"account":{"name":"C","startDate":"2025-01-01","bookingAccount":"99999"}})")
                .text(),
            i18n::translate("core-receipts.bankAccountBookingUnknown", {{"account", "99999"}}));
}

TEST_F(AccountCommands, removing_refuses_booked_accounts_and_answers_missing_the_second_time) {
  const std::string giro = account(R"({"name":"Giro","startDate":"2025-01-01"})");
  const std::string savings = account(R"({"name":"Tagesgeld","startDate":"2025-01-01"})");
  deliver(giro, {line_of(1, "2025-03-01", -5000)});
  // The line is looked up through line_of(1, "", 0).id, which relies on the id depending on the
  // first argument and not on date or amount.
  ASSERT_TRUE(decide(line_of(1, "", 0).id,
                     fmt::format(R"({{"state":"assigned","parts":[{{"kind":"transfer","amountCents":-5000,"accountId":"{}"}}]}})",
                                 savings))
                  .ok());
  // Each account is blocked for its own reason: Tagesgeld because a transfer part of the decision
  // names its id, Giro because the assigned line belongs to it.
  EXPECT_EQ(call("remove_bank_account", fmt::format(R"({{"accountId":"{}"}})", savings)).text(),
            i18n::translate("core-receipts.bankAccountRemoveBooked", {{"name", "Tagesgeld"}}));
  EXPECT_EQ(call("remove_bank_account", fmt::format(R"({{"accountId":"{}"}})", giro)).text(),
            i18n::translate("core-receipts.bankAccountRemoveBooked", {{"name", "Giro"}}));

  const std::string other = account(R"({"name":"Alt","startDate":"2025-01-01"})");
  EXPECT_EQ(call("remove_bank_account", fmt::format(R"({{"accountId":"{}"}})", other)).text(), "null");
  // The first removal marked the account as removed, so the second finds no active account under
  // that id.
  EXPECT_EQ(call("remove_bank_account", fmt::format(R"({{"accountId":"{}"}})", other)).text(),
            i18n::translate("core-receipts.bankAccountMissing"));
}

TEST_F(AccountCommands, a_removed_account_comes_back_with_its_lines_only_under_its_own_iban) {
  const std::string giro = account(R"({"name":"Giro","iban":"DE89370400440532013000","startDate":"2025-01-01"})");
  deliver(giro, {line_of(1, "2025-03-01", -5000)});
  ok(call("remove_bank_account", fmt::format(R"({{"accountId":"{}"}})", giro)));

  // A stale id sent with another IBAN makes a new account; the old lines stay away.
  const auto other = ok(call(
      "save_bank_account",
      fmt::format(R"({{"account":{{"id":"{}","name":"Neu","iban":"GB82WEST12345698765432","startDate":"2025-01-01"}}}})",
                  giro)));
  // The stale id was dropped in favour of one derived from the new IBAN, so Giro's line must not
  // reappear under "Neu".
  EXPECT_NE(other.find("id")->as_string(), giro);
  EXPECT_TRUE(line(line_of(1, "", 0).id).is_null());

  // No id is sent: the same IBAN leads to the same id, and that brings the stored line back into
  // view.
  const std::string again = account(R"({"name":"Giro","iban":"DE89370400440532013000","startDate":"2025-01-01"})");
  EXPECT_EQ(again, giro);
  EXPECT_FALSE(line(line_of(1, "", 0).id).is_null());
}

}  // namespace
}  // namespace moraven::bank
