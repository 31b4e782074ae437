// The mail account commands of the settings page: the list of accounts and
// removing one.

#include "app/command_registry.hpp"
#include "mail_accounts/accounts_status.hpp"
#include "mail_log/import_log.hpp"
#include "storage/credential_store.hpp"
#include "storage/storage.hpp"

namespace moraven::mail_accounts {

namespace {

// The listing does not wait for the mailbox lock: it may run while a check
// or an import holds it.
asio::awaitable<app::Reply> mail_accounts_status_command(app::Call call) {
  auto lock = call.state<MailAccountLock>("lock");
  if (!lock) co_return app::Reply::failure(lock.error());
  co_return app::Reply::from(load_mail_accounts_status(**lock));
}

asio::awaitable<app::Reply> delete_mail_account_command(app::Call call) {
  auto id = call.arg<std::string>("id");
  if (!id) co_return app::Reply::failure(id.error());
  auto lock = call.state<MailAccountLock>("lock");
  if (!lock) co_return app::Reply::failure(lock.error());
  auto hold = co_await (*lock)->mailbox_lock().lock();
  auto removed = (*lock)->remove(*id);
  if (!removed) co_return app::Reply::failure(removed.error());
  // The account is gone either way; a sign-in token or log entries that stay
  // behind name nothing any more.
  if (removed->removed.provider == MailProvider::microsoft && removed->removed.oauthCredentialId)
    (void)storage::delete_credential(std::string(kMicrosoftTokenService), *removed->removed.oauthCredentialId);
  std::shared_ptr<storage::Storage> storage = call.state<storage::Storage>("app").value_or(nullptr);
  if (storage) {
    const auto prune = [&] { return mail_log::prune_account_import_log(*storage, *id); };
    (void)co_await app::run_blocking(call, prune);
  }
  co_return app::Reply::value(mail_accounts_status_of(removed->remaining));
}

}  // namespace

void register_commands(app::CommandRegistry& registry) {
  registry.task("mail_accounts_status", mail_accounts_status_command);
  registry.task("delete_mail_account", delete_mail_account_command);
}

}  // namespace moraven::mail_accounts
