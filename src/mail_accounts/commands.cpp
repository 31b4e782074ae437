// The mail account commands of the settings page: the list of accounts and
// removing one.

#include <asio/experimental/awaitable_operators.hpp>
#include <variant>

#include "app/command_registry.hpp"
#include "browser_sign_in/cancel_signal.hpp"
#include "i18n/translate.hpp"
#include "mail_accounts/account_check.hpp"
#include "mail_accounts/accounts_status.hpp"
#include "mail_accounts/microsoft_sign_in.hpp"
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
    (void)mail_graph::forget_mail_sign_in(*removed->removed.oauthCredentialId);
  std::shared_ptr<storage::Storage> storage = call.state<storage::Storage>("app").value_or(nullptr);
  if (storage) {
    const auto prune = [&] { return mail_log::prune_account_import_log(*storage, *id); };
    (void)co_await app::run_blocking(call, prune);
  }
  co_return app::Reply::value(mail_accounts_status_of(removed->remaining));
}

// Work against the account's servers: with the mailbox lock held, on the
// blocking pool within the account check's time limit.
template <class Work>
asio::awaitable<app::Reply> against_servers(app::Call call, Work work) {
  auto configuration = call.arg<MailAccountConfiguration>("configuration");
  if (!configuration) co_return app::Reply::failure(configuration.error());
  auto lock = call.state<MailAccountLock>("lock");
  if (!lock) co_return app::Reply::failure(lock.error());
  auto hold = co_await (*lock)->mailbox_lock().lock();
  const std::string too_long = check_too_long_message(configuration->provider);
  const auto step = [shared = *lock, configuration = std::move(*configuration), work](app::CommitGate& gate) {
    return work(configuration, *shared, gate);
  };
  auto answer = co_await app::run_blocking_within(call, kAccountCheckLimit, step);
  if (!answer) co_return app::Reply::failure(too_long);
  co_return app::Reply::from(*answer);
}

// The account check of the settings page: every check against the real
// servers, then the save.
asio::awaitable<app::Reply> save_mail_account_command(app::Call call) {
  return against_servers(std::move(call), [](const MailAccountConfiguration& configuration, MailAccountLock& shared,
                                             app::CommitGate& gate) {
    return check_and_save_mail_account(configuration, shared, gate);
  });
}

// The folders of the account's mailbox.
asio::awaitable<app::Reply> inspect_mailbox_command(app::Call call) {
  return against_servers(std::move(call), [](const MailAccountConfiguration& configuration, MailAccountLock& shared,
                                             app::CommitGate&) { return list_mailbox_folders(configuration, shared); });
}

// The mailbox lock, or the cancel of the browser sign-ins if that comes first.
asio::awaitable<std::variant<app::AsyncMutex::Hold, bool>> lock_unless_cancelled(
    app::AsyncMutex& mutex, std::shared_ptr<app::WakeWaiter> cancel) {
  using namespace asio::experimental::awaitable_operators;
  co_return co_await (mutex.lock() || cancel->wait());
}

// A sign-in through the browser. The wait for the lock ends early on a
// cancel of the browser sign-ins; then the sign-in runs within its limit.
asio::awaitable<app::Reply> connect_mail_account_command(app::Call call) {
  auto configuration = call.arg<MailAccountConfiguration>("configuration");
  if (!configuration) co_return app::Reply::failure(configuration.error());
  auto lock = call.state<MailAccountLock>("lock");
  if (!lock) co_return app::Reply::failure(lock.error());
  const std::string label = configuration->provider == MailProvider::microsoft ? "Microsoft" : "IMAP";
  const auto cancel = browser_sign_in::browser_sign_in_cancel().subscribe();
  auto first = co_await app::on_own_strand(lock_unless_cancelled((*lock)->mailbox_lock(), cancel));
  if (first.index() == 1)
    co_return app::Reply::failure(i18n::translate("core-mail.signInCancelled", {{"provider", label}}));
  const auto hold = std::move(std::get<0>(first));
  co_return app::Reply::from(co_await connect_microsoft_account(call, std::move(*configuration), *lock));
}

}  // namespace

void register_commands(app::CommandRegistry& registry) {
  registry.task("mail_accounts_status", mail_accounts_status_command);
  registry.task("delete_mail_account", delete_mail_account_command);
  registry.task("save_mail_account", save_mail_account_command);
  registry.task("connect_mail_account", connect_mail_account_command);
  registry.task("inspect_mailbox", inspect_mailbox_command);
}

}  // namespace moraven::mail_accounts
