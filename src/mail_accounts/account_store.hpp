#pragma once
// The mail accounts of this computer: one record in the credential store
// (service "de.moraven.mail", account "accounts-v1"), never in the workspace
// or the vault, and the in-memory copy of it that the lock keeps.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/async_mutex.hpp"
#include "core/result.hpp"
#include "imap/session.hpp"
#include "mail_graph/mail_token.hpp"
#include "platform/http/http.hpp"
#include "records/json.hpp"
#include "records/mail.hpp"
#include "smtp/transport.hpp"

namespace moraven::mail_accounts {

inline constexpr std::string_view kStoreService = "de.moraven.mail";
inline constexpr std::string_view kStoreAccount = "accounts-v1";
inline constexpr std::uint8_t kStoreVersion = 4;
// The Microsoft sign-in tokens, one per account under its credential id.
inline constexpr std::string_view kMicrosoftTokenService = mail_graph::kMicrosoftTokenService;
inline constexpr std::size_t kMaxMailAccounts = 10;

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

// The managed state "lock" of the mail commands: the mailbox lock (one
// mailbox operation or change of the store at a time), the in-memory copy of
// the account store, the client for the mail provider's web services, and how
// SMTP connections are made (tests trust their own certificate authority and
// shorten the time limits here).
class MailAccountLock {
 public:
  explicit MailAccountLock(smtp::SmtpTransportOptions smtp = {}, std::optional<platform::http::Client> http = {},
                           imap::ImapOptions imap = {})
      : smtp_(std::move(smtp)), http_(std::move(http)), imap_(std::move(imap)) {}

  // The store, read from the credential store on first use; an empty store
  // when none was saved. "core-mail.accountsCacheUnreadable" when an earlier
  // holder of the copy failed while holding it.
  [[nodiscard]] Result<MailAccountStore> load();
  // Writes the store and replaces the copy. When the copy cannot be replaced
  // after the write ("core-mail.accountsCacheUnwritable") it is dropped, so
  // the next load reads what was written.
  [[nodiscard]] Status save(const MailAccountStore& store);
  // Takes the account out and saves the rest; the last account deletes the
  // stored store. Answers the removed account and the store that remains.
  struct Removal {
    StoredMailAccount removed;
    MailAccountStore remaining;
  };
  [[nodiscard]] Result<Removal> remove(std::string_view account_id);

  // Whoever holds it may change the store or talk to a mailbox.
  [[nodiscard]] app::AsyncMutex& mailbox_lock() { return mailbox_; }
  [[nodiscard]] const smtp::SmtpTransportOptions& smtp_options() const { return smtp_; }
  [[nodiscard]] const imap::ImapOptions& imap_options() const { return imap_; }
  // Only a lock made by `new_mail_account_lock` has one.
  [[nodiscard]] const std::optional<platform::http::Client>& http() const { return http_; }

  // A holder of the copy that fails half-way leaves it unusable (tests).
  void fail_while_holding_copy();

 private:
  class CopyHold;
  Status replace_copy(const MailAccountStore& store);

  app::AsyncMutex mailbox_;
  std::mutex mutex_;
  bool copy_unusable_ = false;
  std::optional<MailAccountStore> copy_;
  smtp::SmtpTransportOptions smtp_;
  std::optional<platform::http::Client> http_;
  imap::ImapOptions imap_;
};

// The lock of the running program, with its HTTP client (connect within 15 s,
// no more than 60 s between two pieces of an answer).
[[nodiscard]] Result<std::shared_ptr<MailAccountLock>> new_mail_account_lock();

// Whether the account sends: through SMTP, or a Microsoft account allowed to.
[[nodiscard]] bool can_send(const StoredMailAccount& account);
// At most one account keeps each default flag, the first flagged one that
// can send; with none flagged, the first that can send gets it.
void normalize_default_senders(std::vector<StoredMailAccount>& accounts);
// Replaces the account at `index` (or appends it when none is given); an
// account flagged as a default takes the flag from every other.
void put_mail_account(std::vector<StoredMailAccount>& accounts, std::optional<std::size_t> index,
                      StoredMailAccount account);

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
