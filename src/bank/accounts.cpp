/*
 * Saves and removes bank accounts by appending account changes to the bank event log. Saving first
 * settles the IBAN, then the id, then validates the complete account, and appends only if
 * something differs from the stored state. Removing appends the same account marked as removed and
 * leaves its lines in place, which is why the choice of id on a later save matters. Every check
 * comes before the append, so a refused request writes nothing.
 */
#include "bank/accounts.hpp"

#include <array>

#include "bank_statements/bank_events.hpp"
#include "bank_statements/event_log.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "tax/bank_values.hpp"
#include "tax/unicode_text.hpp"
#include "workspace/settings.hpp"

namespace moraven::bank {

namespace {

// The text's words joined by single spaces.
std::string single_spaced(std::string_view text) {
  // A gap is only remembered, and written as one space when the next word begins. Leading and
  // trailing white space thus vanishes: "  Giro   Konto " becomes "Giro Konto".
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t space = tax::white_space_length(text.substr(i)); space > 0) {
      gap = true;
      i += space;
      continue;
    }
    if (gap && !out.empty()) out.push_back(' ');
    gap = false;
    // Bytes that do not begin white space are copied singly, which keeps multi-byte characters
    // whole.
    out.push_back(text[i++]);
  }
  return out;
}

// Text of nothing but white space counts as absent, so a blank form field is treated like a
// missing one.
std::optional<std::string> trimmed_or_absent(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = tax::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Accepts the profile's main bank account or one of its additional ones.
Status check_booking_account(database::Connection& connection, const std::string& booking) {
  const auto profile = TRY(workspace::load_accounting_profile(connection));
  if (profile.bankAccount == booking) return {};
  for (const auto& additional : profile.additionalBankAccounts)
    if (additional.account == booking) return {};
  return fail(i18n::translate("core-receipts.bankAccountBookingUnknown", {{"account", booking}}));
}

}  // namespace

// The same IBAN gives the same id on every device without any exchange between them. Callers must
// pass the normalised form, since other spacing or case would give another id.
std::string account_id_of_iban(std::string_view iban) {
  // These bytes enter every derived id. Changing them would separate existing accounts from the
  // ids derived afterwards.
  static constexpr std::array<unsigned char, 16> kNamespace = {0x6f, 0x1d, 0x52, 0xc4, 0x9c, 0x0b, 0x4b, 0x53,
                                                               0x8e, 0x2a, 0x5d, 0x0c, 0x3a, 0x7e, 0x91, 0xb6};
  return database::name_based_uuid(kNamespace, iban);
}

Result<Account> save_bank_account(database::Connection& connection, const AccountDraft& draft) {
  std::optional<std::string> iban = trimmed_or_absent(draft.iban);
  if (iban) {
    iban = tax::normalize_iban(*iban);
    if (!iban) return fail(i18n::translate("core-receipts.bankAccountInvalid"));
  }
  const auto accounts = TRY(bank_statements::load_bank_accounts(connection));

  std::optional<std::string> id = draft.id;
  const Account* existing = nullptr;
  if (id) {
    if (const auto found = accounts.find(*id); found != accounts.end()) {
      existing = &found->second;
      // An account without an IBAN may gain one here. One that has an IBAN must be saved with the
      // same one, and a draft that leaves it out is refused too.
      if (existing->iban && existing->iban != iban) return fail(i18n::translate("core-receipts.bankAccountIbanFixed"));
    } else if (const auto removed = TRY(bank_statements::load_bank_account(connection, *id));
               removed && removed->iban && removed->iban != iban) {
      // A removed account's lines return under its id only with its own IBAN.
      id.reset();
    }
  }
  // The account being saved is skipped, so it does not collide with its own IBAN.
  if (iban) {
    for (const auto& [other_id, other] : accounts)
      if (other.iban == iban && (!id || other_id != *id))
        return fail(i18n::translate("core-receipts.bankAccountIbanTaken", {{"name", other.name}}));
  }
  // The id from the draft wins, then the one derived from the IBAN; a random id is left for new
  // accounts without an IBAN.
  const std::string chosen = id ? *id : iban ? account_id_of_iban(*iban) : database::new_uuid_v4();
  if (existing == nullptr) {
    // Catches a derived id that an active account already uses although no active account carries
    // this IBAN.
    if (const auto taken = accounts.find(chosen); taken != accounts.end())
      return fail(i18n::translate("core-receipts.bankAccountIbanTaken", {{"name", taken->second.name}}));
  }

  Account account{.id = chosen,
                  .name = single_spaced(draft.name),
                  .iban = iban,
                  .bookingAccount = trimmed_or_absent(draft.bookingAccount),
                  .startDate = draft.startDate,
                  .statedBalance = draft.statedBalance,
                  .closed = draft.closed};
  TRY(bank_statements::validate_bank_account(account));
  if (account.bookingAccount) TRY(check_booking_account(connection, *account.bookingAccount));
  // An unchanged account is returned without an event, so repeated saves do not lengthen the log.
  if (existing == nullptr || !(*existing == account))
    TRY(bank_statements::append_bank_change(connection, records::AccountChange<Account>{account}));
  return account;
}

Status remove_bank_account(database::Connection& connection, const std::string& account_id) {
  auto account = TRY(bank_statements::load_active_bank_account(connection, account_id));
  if (!account) return fail(i18n::translate("core-receipts.bankAccountMissing"));
  // An account is in use if one of its own lines is assigned, or if any line's decision mentions
  // it, as the far side of a transfer does. The second test is a plain text search for
  // "accountId":"<id>", so it depends on the decision JSON being stored without spaces around the
  // colon.
  auto statement = TRY(connection.prepare(
      "SELECT EXISTS(SELECT 1 FROM bank_lines WHERE (account_id = ?1 AND "
      "json_extract(decision_json, '$.state') = 'assigned') OR instr(decision_json, ?2) > 0)"));
  TRY(statement.bind_all({account_id, "\"accountId\":\"" + account_id + "\""}));
  const bool booked = TRY(statement.step()) && TRY(statement.boolean(0));
  // Ends the query before the append below writes through the same connection.
  TRY(statement.reset());
  if (booked) return fail(i18n::translate("core-receipts.bankAccountRemoveBooked", {{"name", account->name}}));
  account->removed = true;
  TRY(bank_statements::append_bank_change(connection, records::AccountChange<Account>{*account}));
  return {};
}

}  // namespace moraven::bank
