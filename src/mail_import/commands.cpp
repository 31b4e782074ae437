// The mail import command: one run over every receiving account.

#include "app/command_registry.hpp"
#include "mail_import/import_run.hpp"

namespace moraven::mail_import {

namespace {

// Fetches the argument and both shared states before the run; the first one that fails ends the
// command with its error as the reply.
asio::awaitable<app::Reply> scan_mail_import_command(app::Call call) {
  auto manual = call.arg<bool>("manual");
  if (!manual) co_return app::Reply::failure(manual.error());
  auto lock = call.state<mail_accounts::MailAccountLock>("lock");
  if (!lock) co_return app::Reply::failure(lock.error());
  auto storage = call.state<storage::Storage>("app");
  if (!storage) co_return app::Reply::failure(storage.error());
  co_return app::Reply::from(co_await scan_mail_import(call, **lock, **storage, *manual));
}

}  // namespace

// Callers invoke the command by this name, with JSON arguments such as {"manual":true}.
void register_commands(app::CommandRegistry& registry) {
  registry.task("scan_mail_import", scan_mail_import_command);
}

}  // namespace moraven::mail_import
