#pragma once
// The mail accounts of this computer: one record in the credential store
// (service "de.moraven.mail", account "accounts-v1"), never in the workspace
// or the vault, and the in-memory copy of it that the lock keeps.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "records/json.hpp"
#include "records/mail.hpp"
#include "smtp/transport.hpp"

namespace moraven::mail_accounts {

inline constexpr std::string_view kStoreService = "de.moraven.mail";
inline constexpr std::string_view kStoreAccount = "accounts-v1";
inline constexpr std::uint8_t kStoreVersion = 4;

enum class MailProvider { imap, microsoft };

struct StoredIncoming {
  std::string host;
  std::uint16_t port = 0;
  std::vector<std::string> folders;
  bool unreadOnly = false;
  std::map<std::string, records::MailboxCursor> cursors;
  std::optional<std::string> lastCheckedAt;
  std::optional<std::string> connectedAt;
  std::map<std::string, std::string> microsoftDeltaLinks;
  std::vector<std::string> providerSourceIds;
  std::uint16_t lookbackDays = 7;
  friend bool operator==(const StoredIncoming&, const StoredIncoming&) = default;
};

struct StoredMailAccount {
  std::string id;
  MailProvider provider = MailProvider::imap;
  std::optional<std::string> oauthCredentialId;
  std::string label;
  std::string username;
  std::string sharedPassword;
  std::optional<StoredIncoming> incoming;
  std::optional<records::SmtpConfiguration> outgoing;
  bool oauthSendEnabled = false;
  std::string senderName;
  bool separateSmtpCredentials = false;
  bool defaultSender = false;
  bool defaultReminderSender = false;
  friend bool operator==(const StoredMailAccount&, const StoredMailAccount&) = default;
};

struct MailAccountStore {
  std::uint8_t version = kStoreVersion;
  std::vector<StoredMailAccount> accounts;
  friend bool operator==(const MailAccountStore&, const MailAccountStore&) = default;
};

// The managed state "lock" of the mail commands: the in-memory copy of the
// account store, and how SMTP connections are made (tests trust their own
// certificate authority and shorten the time limits here).
class MailAccountLock {
 public:
  explicit MailAccountLock(smtp::SmtpTransportOptions smtp = {}) : smtp_(std::move(smtp)) {}

  // The store, read from the credential store on first use; an empty store
  // when none was saved.
  [[nodiscard]] Result<MailAccountStore> load();
  // Writes the store and replaces the copy.
  [[nodiscard]] Status save(const MailAccountStore& store);

  [[nodiscard]] const smtp::SmtpTransportOptions& smtp_options() const { return smtp_; }

 private:
  std::mutex mutex_;
  std::optional<MailAccountStore> copy_;
  smtp::SmtpTransportOptions smtp_;
};

}  // namespace moraven::mail_accounts

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_codes<mail_accounts::MailProvider> = codes("imap", "microsoft");

template <>
inline constexpr auto json_form<mail_accounts::StoredIncoming> = record("StoredIncoming", Strict,
    always("host", &mail_accounts::StoredIncoming::host),
    always("port", &mail_accounts::StoredIncoming::port),
    always("folders", &mail_accounts::StoredIncoming::folders),
    always("unreadOnly", &mail_accounts::StoredIncoming::unreadOnly),
    always("cursors", &mail_accounts::StoredIncoming::cursors),
    optional_default("lastCheckedAt", &mail_accounts::StoredIncoming::lastCheckedAt),
    optional_default("connectedAt", &mail_accounts::StoredIncoming::connectedAt),
    always("microsoftDeltaLinks", &mail_accounts::StoredIncoming::microsoftDeltaLinks),
    always("providerSourceIds", &mail_accounts::StoredIncoming::providerSourceIds),
    always("lookbackDays", &mail_accounts::StoredIncoming::lookbackDays));

template <>
inline constexpr auto json_form<mail_accounts::StoredMailAccount> = record("StoredMailAccount", Strict,
    always("id", &mail_accounts::StoredMailAccount::id),
    always("provider", &mail_accounts::StoredMailAccount::provider),
    optional_default("oauthCredentialId", &mail_accounts::StoredMailAccount::oauthCredentialId),
    always("label", &mail_accounts::StoredMailAccount::label),
    always("username", &mail_accounts::StoredMailAccount::username),
    always("sharedPassword", &mail_accounts::StoredMailAccount::sharedPassword),
    optional_default("incoming", &mail_accounts::StoredMailAccount::incoming),
    optional_default("outgoing", &mail_accounts::StoredMailAccount::outgoing),
    always("oauthSendEnabled", &mail_accounts::StoredMailAccount::oauthSendEnabled),
    always("senderName", &mail_accounts::StoredMailAccount::senderName),
    always("separateSmtpCredentials", &mail_accounts::StoredMailAccount::separateSmtpCredentials),
    always("defaultSender", &mail_accounts::StoredMailAccount::defaultSender),
    always("defaultReminderSender", &mail_accounts::StoredMailAccount::defaultReminderSender));

template <>
inline constexpr auto json_form<mail_accounts::MailAccountStore> = record("MailAccountStore", Strict,
    always("version", &mail_accounts::MailAccountStore::version),
    always("accounts", &mail_accounts::MailAccountStore::accounts));
// clang-format on
}  // namespace moraven::records
