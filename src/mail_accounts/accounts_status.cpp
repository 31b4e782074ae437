/*
 * Turns stored accounts into the summaries shown to the outside. Fields are copied one by one, so
 * passwords and the sign-in credential id stay behind, and a new stored field does not appear
 * until it is added here. The status lists the accounts in stored order and names the holders of
 * the two default flags; loading it goes through the lock and passes its errors on.
 */
#include "mail_accounts/accounts_status.hpp"

#include <algorithm>

namespace moraven::mail_accounts {

MailAccountSummary summarize_mail_account(const StoredMailAccount& account) {
  MailAccountSummary summary{.id = account.id, .provider = account.provider, .label = account.label,
                             .username = account.username};
  summary.separateSmtpCredentials = account.separateSmtpCredentials;
  summary.defaultSender = account.defaultSender;
  summary.defaultReminderSender = account.defaultReminderSender;
  const bool microsoft = account.provider == MailProvider::microsoft;
  // Without an incoming part these fields keep the summary's defaults.
  if (const auto& in = account.incoming) {
    summary.receiveEnabled = true;
    summary.imapHost = in->host;
    summary.imapPort = in->port;
    summary.folders = in->folders;
    summary.unreadOnly = in->unreadOnly;
    summary.lastCheckedAt = in->lastCheckedAt;
    summary.lookbackDays = in->lookbackDays;
  }
  if (const auto& out = account.outgoing) {
    summary.sendEnabled = true;
    summary.smtpHost = out->host;
    summary.smtpPort = out->port;
    summary.smtpSecurity = out->security;
    summary.fromName = out->fromName;
    summary.fromEmail = out->fromEmail;
    // The SMTP user name is shown only if it was set separately.
    if (account.separateSmtpCredentials) summary.smtpUsername = out->username;
  } else {
    // Without SMTP only a Microsoft account can send, and only when allowed to, the same rule as
    // in can_send.
    summary.sendEnabled = microsoft && account.oauthSendEnabled;
    if (!account.senderName.empty()) summary.fromName = account.senderName;
    if (microsoft) summary.fromEmail = account.username;
  }
  return summary;
}

MailAccountsStatus mail_accounts_status_of(const MailAccountStore& store) {
  MailAccountsStatus status;
  for (const auto& account : store.accounts) status.accounts.push_back(summarize_mail_account(account));
  // Takes the first flagged account and does not check that it can send; it relies on flags
  // settled when the store was loaded. With none flagged the id stays empty.
  const auto first_with = [&](bool StoredMailAccount::*flag) -> std::optional<std::string> {
    const auto found = std::find_if(store.accounts.begin(), store.accounts.end(),
                                    [&](const StoredMailAccount& a) { return a.*flag; });
    if (found == store.accounts.end()) return std::nullopt;
    return found->id;
  };
  status.defaultSenderId = first_with(&StoredMailAccount::defaultSender);
  status.defaultReminderSenderId = first_with(&StoredMailAccount::defaultReminderSender);
  return status;
}

Result<MailAccountsStatus> load_mail_accounts_status(MailAccountLock& lock) {
  return mail_accounts_status_of(TRY(lock.load()));
}

}  // namespace moraven::mail_accounts
