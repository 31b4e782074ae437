#pragma once
// An account as the settings page sends it to be checked, listed or saved,
// its checks, and how the stored parts of an account follow from it and from
// the account stored before: a stored password is reused only for the same
// user and server, and the import state of the folders survives only while
// server, user and the unread-only choice stay the same.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "imap/session.hpp"
#include "mail_accounts/account_store.hpp"

namespace moraven::mail_accounts {

struct MailAccountConfiguration {
  std::optional<std::string> id;
  MailProvider provider = MailProvider::imap;
  std::uint16_t lookbackDays = 7;
  std::string label;
  std::string username;
  std::string password;
  bool receiveEnabled = false;
  std::string imapHost;
  std::uint16_t imapPort = 0;
  std::vector<std::string> folders;
  bool unreadOnly = false;
  bool sendEnabled = false;
  std::string smtpHost;
  std::uint16_t smtpPort = 0;
  records::SmtpSecurity smtpSecurity = records::SmtpSecurity::tls;
  std::string fromName;
  std::string fromEmail;
  bool separateSmtpCredentials = false;
  std::string smtpUsername;
  std::string smtpPassword;
  bool defaultSender = false;
  bool defaultReminderSender = false;
};

// Trims label and user name (and a Microsoft sender name) and checks them.
[[nodiscard]] Status validate_mail_account(MailAccountConfiguration& configuration);
// "core-mail.tooManyAccounts" once ten accounts exist.
[[nodiscard]] Status check_mail_account_limit(const std::vector<StoredMailAccount>& accounts);
// A fresh incoming part: no positions yet; with a look-back of 0 days the
// import starts now.
[[nodiscard]] StoredIncoming new_stored_incoming(std::string host, std::uint16_t port, std::vector<std::string> folders,
                                                 bool unread_only, std::uint16_t lookback_days);

// The server a password is for: IMAP, SMTP, or none.
struct ImapServer {
  std::string host;
  std::uint16_t port = 0;
};
struct SmtpServer {
  std::string host;
  std::uint16_t port = 0;
  records::SmtpSecurity security = records::SmtpSecurity::tls;
};
using PasswordServer = std::variant<std::monostate, ImapServer, SmtpServer>;

[[nodiscard]] Result<std::string> resolve_account_password(const MailAccountConfiguration& configuration,
                                                           const StoredMailAccount* existing,
                                                           const PasswordServer& server);
[[nodiscard]] Result<records::SmtpConfiguration> build_smtp_configuration(
    const MailAccountConfiguration& configuration, const StoredMailAccount* existing);
[[nodiscard]] Result<imap::ImapLogin> imap_login_for(const MailAccountConfiguration& configuration,
                                                     const StoredMailAccount* existing);
[[nodiscard]] StoredIncoming build_stored_incoming(const MailAccountConfiguration& configuration,
                                                   std::vector<std::string> folders, const StoredMailAccount* existing);
[[nodiscard]] bool same_incoming_server(const StoredIncoming& incoming, std::string_view host, std::uint16_t port);
[[nodiscard]] bool same_smtp_server(const records::SmtpConfiguration& outgoing, std::string_view host,
                                    std::uint16_t port, records::SmtpSecurity security);
[[nodiscard]] bool oauth_account_changed(const StoredMailAccount* existing, std::string_view username);

// Letters compared without regard to ASCII case, white space around trimmed.
[[nodiscard]] bool same_login_name(std::string_view a, std::string_view b);

}  // namespace moraven::mail_accounts

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_form<mail_accounts::MailAccountConfiguration> = record("MailAccountConfiguration", Strict,
    optional_default("id", &mail_accounts::MailAccountConfiguration::id),
    always("provider", &mail_accounts::MailAccountConfiguration::provider),
    always("lookbackDays", &mail_accounts::MailAccountConfiguration::lookbackDays),
    always("label", &mail_accounts::MailAccountConfiguration::label),
    always("username", &mail_accounts::MailAccountConfiguration::username),
    always("password", &mail_accounts::MailAccountConfiguration::password),
    always("receiveEnabled", &mail_accounts::MailAccountConfiguration::receiveEnabled),
    always("imapHost", &mail_accounts::MailAccountConfiguration::imapHost),
    always("imapPort", &mail_accounts::MailAccountConfiguration::imapPort),
    always("folders", &mail_accounts::MailAccountConfiguration::folders),
    always("unreadOnly", &mail_accounts::MailAccountConfiguration::unreadOnly),
    always("sendEnabled", &mail_accounts::MailAccountConfiguration::sendEnabled),
    always("smtpHost", &mail_accounts::MailAccountConfiguration::smtpHost),
    always("smtpPort", &mail_accounts::MailAccountConfiguration::smtpPort),
    always("smtpSecurity", &mail_accounts::MailAccountConfiguration::smtpSecurity),
    always("fromName", &mail_accounts::MailAccountConfiguration::fromName),
    always("fromEmail", &mail_accounts::MailAccountConfiguration::fromEmail),
    always("separateSmtpCredentials", &mail_accounts::MailAccountConfiguration::separateSmtpCredentials),
    always("smtpUsername", &mail_accounts::MailAccountConfiguration::smtpUsername),
    always("smtpPassword", &mail_accounts::MailAccountConfiguration::smtpPassword),
    always("defaultSender", &mail_accounts::MailAccountConfiguration::defaultSender),
    always("defaultReminderSender", &mail_accounts::MailAccountConfiguration::defaultReminderSender));
// clang-format on
}  // namespace moraven::records
