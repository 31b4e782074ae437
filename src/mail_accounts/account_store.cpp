/*
 * Keeps the account list in one credential-store record and a copy of it in memory. The first
 * successful load fills the copy and later loads answer from it; a save writes the record first
 * and then replaces the copy. The mutex covers a single access to the copy, not a whole load,
 * change and save, and nothing here takes the mailbox lock, so callers that change the list must
 * hold it. Default flags are settled on loading, removing and putting an account, but not by save
 * itself.
 */
#include "mail_accounts/account_store.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "i18n/translate.hpp"
#include "storage/credential_store.hpp"

namespace moraven::mail_accounts {

namespace {

using namespace std::chrono_literals;

std::string subject() { return i18n::translate("core-mail.subjectAccounts"); }

// An older store is discarded with the Microsoft sign-ins it names; its
// accounts must be connected again.
Status discard_old_store(const records::Value& tree) {
  // The old layout is unknown to the strict reader, so the tree is searched by hand and entries
  // without both strings are skipped.
  if (const records::Value* accounts = tree.find("accounts"); accounts && accounts->is_array()) {
    for (const records::Value& account : accounts->as_array()) {
      if (!account.is_object()) continue;
      const records::Value* provider = account.find("provider");
      const records::Value* credential = account.find("oauthCredentialId");
      if (!provider || !provider->is_string() || !credential || !credential->is_string()) continue;
      // The service name is put together from the provider: "microsoft" gives
      // "de.moraven.mail.microsoft". A failed deletion returns before the account record is
      // deleted, so the ids are still there for the next load to try again.
      TRY(storage::delete_credential(std::string(kStoreService) + "." + provider->as_string(), credential->as_string()));
    }
  }
  return storage::delete_credential(std::string(kStoreService), std::string(kStoreAccount));
}

// The store in its stored text; a newer version is left for the newer program.
Result<MailAccountStore> read_store(const std::string& text) {
  const auto tree = records::parse_json(text);
  const records::Value* version = tree && tree->is_object() ? tree->find("version") : nullptr;
  // The version is judged before anything else is read. A missing version, or a negative one such
  // as -1, counts as damage.
  if (!version || version->kind() != records::Value::Kind::unsigned_integer)
    return fail(storage::credential_damaged_error(subject()));
  if (version->as_unsigned() > kStoreVersion) return fail(i18n::translate("core-mail.accountsNeedUpdate"));
  if (version->as_unsigned() < kStoreVersion) {
    TRY(discard_old_store(*tree));
    return MailAccountStore{};
  }
  auto store = records::read_json<MailAccountStore>(text);
  if (!store) return fail(storage::credential_damaged_error(subject()));
  return std::move(*store);
}

}  // namespace

// Holds the copy's mutex; leaving by an exception marks the copy unusable.
class MailAccountLock::CopyHold {
 public:
  // Remembers how many exceptions are already in flight, so a hold created during another
  // unwinding is not mistaken for a failed one.
  explicit CopyHold(MailAccountLock& lock) : lock_(lock), guard_(lock.mutex_), exceptions_(std::uncaught_exceptions()) {}
  ~CopyHold() {
    // The mutex is still held here, because the guard member is destroyed only after this body.
    if (std::uncaught_exceptions() > exceptions_) lock_.copy_unusable_ = true;
  }
  CopyHold(const CopyHold&) = delete;
  CopyHold& operator=(const CopyHold&) = delete;

 private:
  MailAccountLock& lock_;
  std::lock_guard<std::mutex> guard_;
  int exceptions_;
};

// The mutex stays held during the credential-store read, so two first loads cannot both read. A
// failure leaves no copy, and the next call tries again.
Result<MailAccountStore> MailAccountLock::load() {
  CopyHold hold(*this);
  if (copy_unusable_) return fail(i18n::translate("core-mail.accountsCacheUnreadable"));
  if (copy_) return *copy_;
  const auto secret = storage::get_credential(std::string(kStoreService), std::string(kStoreAccount));
  if (!secret) return fail(storage::credential_unreadable_error(subject()));
  MailAccountStore store = *secret ? TRY(read_store(**secret)) : MailAccountStore{};
  // Settled flags go into the copy only; the record keeps its old ones until the next save.
  normalize_default_senders(store.accounts);
  copy_ = store;
  return store;
}

Status MailAccountLock::replace_copy(const MailAccountStore& store) {
  CopyHold hold(*this);
  if (copy_unusable_) {
    // The stored store is already new: drop the copy, so the next load reads
    // it instead of answering the old list.
    copy_.reset();
    copy_unusable_ = false;
    return fail(i18n::translate("core-mail.accountsCacheUnwritable"));
  }
  copy_ = store;
  return {};
}

// Writing comes first: if it fails, the copy still matches the old record.
Status MailAccountLock::save(const MailAccountStore& store) {
  TRY(storage::store_credential_json(std::string(kStoreService), std::string(kStoreAccount), store, subject()));
  return replace_copy(store);
}

// Works on its own copy of the list, so a failed write leaves the lock's copy as it was. Load has
// released the mutex before save takes it, which matters because std::mutex cannot be locked twice
// by one thread.
Result<MailAccountLock::Removal> MailAccountLock::remove(std::string_view account_id) {
  MailAccountStore store = TRY(load());
  const auto found = std::find_if(store.accounts.begin(), store.accounts.end(),
                                  [&](const StoredMailAccount& a) { return a.id == account_id; });
  if (found == store.accounts.end()) return fail(i18n::translate("core-mail.accountAlreadyRemoved"));
  StoredMailAccount removed = std::move(*found);
  store.accounts.erase(found);
  normalize_default_senders(store.accounts);
  if (!store.accounts.empty()) {
    TRY(save(store));
  } else {
    // An empty list is kept as no record at all; the copy becomes an empty store afterwards.
    if (!storage::delete_credential(std::string(kStoreService), std::string(kStoreAccount)))
      return fail(i18n::translate("core-mail.accountsNotRemoved"));
    TRY(replace_copy(store));
  }
  return Removal{.removed = std::move(removed), .remaining = std::move(store)};
}

void MailAccountLock::fail_while_holding_copy() {
  try {
    // The hold lies inside the try block, so it is destroyed while the exception is unwinding and
    // marks the copy before the handler runs.
    CopyHold hold(*this);
    throw std::runtime_error("failed while holding the mail account copy");
  } catch (const std::runtime_error&) {
  }
}

Result<std::shared_ptr<MailAccountLock>> new_mail_account_lock() {
  auto client = platform::http::http_client_builder().connect_timeout(15s).read_timeout(60s).build();
  if (!client) return fail("mail provider HTTP client must be constructible");
  return std::make_shared<MailAccountLock>(smtp::SmtpTransportOptions{}, std::move(*client));
}

bool can_send(const StoredMailAccount& account) {
  return account.outgoing.has_value() || (account.provider == MailProvider::microsoft && account.oauthSendEnabled);
}

void normalize_default_senders(std::vector<StoredMailAccount>& accounts) {
  // Settles one flag over the whole list. With a receive-only account and two senders all flagged,
  // the result is false, true, false.
  const auto settle = [&](bool StoredMailAccount::*flag) {
    bool kept = false;
    for (auto& account : accounts) {
      const bool keep = !kept && account.*flag && can_send(account);
      account.*flag = keep;
      kept = kept || keep;
    }
    // If no flagged account can send, the first one that can gets the flag; if none can, it stays
    // clear everywhere.
    if (kept) return;
    const auto first = std::find_if(accounts.begin(), accounts.end(), can_send);
    if (first != accounts.end()) (*first).*flag = true;
  };
  settle(&StoredMailAccount::defaultSender);
  settle(&StoredMailAccount::defaultReminderSender);
}

void put_mail_account(std::vector<StoredMailAccount>& accounts, std::optional<std::size_t> index,
                      StoredMailAccount account) {
  // Clearing also touches the entry about to be replaced, which does no harm. If the new account
  // is flagged but cannot send, the former holder has already lost the flag, and it goes to the
  // first sender in the list.
  for (auto& other : accounts) {
    if (account.defaultSender) other.defaultSender = false;
    if (account.defaultReminderSender) other.defaultReminderSender = false;
  }
  // An index past the end appends, just like no index.
  if (index && *index < accounts.size()) {
    accounts[*index] = std::move(account);
  } else {
    accounts.push_back(std::move(account));
  }
  normalize_default_senders(accounts);
}

}  // namespace moraven::mail_accounts
