/*
 * Gives the stored mail accounts a form that can leave the program as JSON. Data flows one way:
 * mail_accounts_status_of turns a store already in memory into the list with its default ids, and
 * load_mail_accounts_status starts one step earlier, from the lock that gives access to the store.
 * The json_form records below fix the key names, so a new struct field needs an entry there as
 * well.
 */
#pragma once
// The mail accounts as the settings page shows them: every setting but the
// passwords and the sign-in's credential id, and the default senders.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mail_accounts/account_store.hpp"

namespace moraven::mail_accounts {

// Each member owns its value, so a summary stays usable after the store it was made from is gone.
struct MailAccountSummary {
  std::string id;
  MailProvider provider = MailProvider::imap;
  std::string label;
  std::string username;
  bool receiveEnabled = false;
  std::optional<std::string> imapHost;
  std::optional<std::uint16_t> imapPort;
  std::vector<std::string> folders;
  bool unreadOnly = false;
  bool sendEnabled = false;
  std::optional<std::string> smtpHost;
  std::optional<std::uint16_t> smtpPort;
  std::optional<records::SmtpSecurity> smtpSecurity;
  std::optional<std::string> fromName;
  std::optional<std::string> fromEmail;
  bool separateSmtpCredentials = false;
  std::optional<std::string> smtpUsername;
  bool defaultSender = false;
  bool defaultReminderSender = false;
  std::optional<std::string> lastCheckedAt;
  // A configuration that passed validate_mail_account has 0, 7, 30 or 90 here; 0 means that the
  // import starts at the moment of connecting.
  std::uint16_t lookbackDays = 7;
};

// Both ids are empty when no account is left.
struct MailAccountsStatus {
  std::vector<MailAccountSummary> accounts;
  std::optional<std::string> defaultSenderId;
  std::optional<std::string> defaultReminderSenderId;
};

[[nodiscard]] MailAccountSummary summarize_mail_account(const StoredMailAccount& account);
// Needs no second load: deleting an account and storing a sign-in both answer with the store they
// have just changed.
[[nodiscard]] MailAccountsStatus mail_accounts_status_of(const MailAccountStore& store);
// The listing command calls this without holding the mailbox lock, so it must not count on being
// alone.
[[nodiscard]] Result<MailAccountsStatus> load_mail_accounts_status(MailAccountLock& lock);

}  // namespace moraven::mail_accounts

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_form<mail_accounts::MailAccountSummary> = record("MailAccountSummary", Strict,
    always("id", &mail_accounts::MailAccountSummary::id),
    always("provider", &mail_accounts::MailAccountSummary::provider),
    always("label", &mail_accounts::MailAccountSummary::label),
    always("username", &mail_accounts::MailAccountSummary::username),
    always("receiveEnabled", &mail_accounts::MailAccountSummary::receiveEnabled),
    optional("imapHost", &mail_accounts::MailAccountSummary::imapHost),
    optional("imapPort", &mail_accounts::MailAccountSummary::imapPort),
    always("folders", &mail_accounts::MailAccountSummary::folders),
    always("unreadOnly", &mail_accounts::MailAccountSummary::unreadOnly),
    always("sendEnabled", &mail_accounts::MailAccountSummary::sendEnabled),
    optional("smtpHost", &mail_accounts::MailAccountSummary::smtpHost),
    optional("smtpPort", &mail_accounts::MailAccountSummary::smtpPort),
    optional("smtpSecurity", &mail_accounts::MailAccountSummary::smtpSecurity),
    optional("fromName", &mail_accounts::MailAccountSummary::fromName),
    optional("fromEmail", &mail_accounts::MailAccountSummary::fromEmail),
    always("separateSmtpCredentials", &mail_accounts::MailAccountSummary::separateSmtpCredentials),
    optional("smtpUsername", &mail_accounts::MailAccountSummary::smtpUsername),
    always("defaultSender", &mail_accounts::MailAccountSummary::defaultSender),
    always("defaultReminderSender", &mail_accounts::MailAccountSummary::defaultReminderSender),
    optional("lastCheckedAt", &mail_accounts::MailAccountSummary::lastCheckedAt),
    always("lookbackDays", &mail_accounts::MailAccountSummary::lookbackDays));

// An empty optional is written as null, not left out: without accounts the text is
// {"accounts":[],"defaultSenderId":null,"defaultReminderSenderId":null}.
template <>
inline constexpr auto json_form<mail_accounts::MailAccountsStatus> = record("MailAccountsStatus", Strict,
    always("accounts", &mail_accounts::MailAccountsStatus::accounts),
    optional("defaultSenderId", &mail_accounts::MailAccountsStatus::defaultSenderId),
    optional("defaultReminderSenderId", &mail_accounts::MailAccountsStatus::defaultReminderSenderId));
// clang-format on
}  // namespace moraven::records
