#include "mail_accounts/account_store.hpp"

#include "i18n/translate.hpp"
#include "storage/credential_store.hpp"

namespace moraven::mail_accounts {

namespace {

std::string subject() { return i18n::translate("core-mail.subjectAccounts"); }

// The store in its stored text; an older version is removed (its accounts
// must be connected again), a newer one is left for the newer program.
Result<MailAccountStore> read_store(const std::string& text) {
  const auto tree = records::parse_json(text);
  const records::Value* version = tree && tree->is_object() ? tree->find("version") : nullptr;
  if (!version || !version->is_integer()) return fail(storage::credential_damaged_error(subject()));
  if (version->kind() == records::Value::Kind::unsigned_integer && version->as_unsigned() > kStoreVersion)
    return fail(i18n::translate("core-mail.accountsNeedUpdate"));
  if (version->kind() != records::Value::Kind::unsigned_integer || version->as_unsigned() < kStoreVersion) {
    TRY(storage::delete_credential(std::string(kStoreService), std::string(kStoreAccount)));
    return MailAccountStore{};
  }
  auto store = records::read_json<MailAccountStore>(text);
  if (!store) return fail(storage::credential_damaged_error(subject()));
  return std::move(*store);
}

}  // namespace

Result<MailAccountStore> MailAccountLock::load() {
  std::lock_guard hold(mutex_);
  if (copy_) return *copy_;
  const auto secret = storage::get_credential(std::string(kStoreService), std::string(kStoreAccount));
  if (!secret) return fail(secret.error());
  MailAccountStore store = *secret ? TRY(read_store(**secret)) : MailAccountStore{};
  copy_ = store;
  return store;
}

Status MailAccountLock::save(const MailAccountStore& store) {
  TRY(storage::store_credential_json(std::string(kStoreService), std::string(kStoreAccount), store, subject()));
  std::lock_guard hold(mutex_);
  copy_ = store;
  return {};
}

}  // namespace moraven::mail_accounts
