// The mail commands: thin wrappers that read the arguments and run the
// bodies on the blocking pool.

#include "app/command_registry.hpp"
#include "email/invoice_mail_documents.hpp"
#include "email/sending.hpp"
#include "mail_accounts/account_store.hpp"
#include "mail_message/attachment_names.hpp"
#include "storage/storage.hpp"

namespace moraven::email {

namespace {

// The interface asks for it while it composes an invoice mail.
app::Reply stored_xrechnung_command(app::Call& call) {
  const auto receipt_id = TRY(call.arg<std::string>("receiptId"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(stored_xrechnung(*storage, receipt_id));
}

// The names follow from the request alone, so neither storage nor the account lock is needed.
app::Reply email_attachment_names_command(app::Call& call) {
  const auto request = TRY(call.arg<mail_message::AttachmentNamesRequest>("request"));
  return app::Reply::value(mail_message::attachment_file_names(request));
}

// The call is taken by value so that it lives in the coroutine frame; a reference could dangle
// once the coroutine is suspended. A plain return is not allowed in a coroutine, so each failed
// lookup is checked by hand and ends it with co_return before the sending starts.
asio::awaitable<app::Reply> send_invoice_email_command(app::Call call) {
  auto request = call.arg<SendInvoiceEmailRequest>("request");
  if (!request) co_return app::Reply::failure(request.error());
  auto lock = call.state<mail_accounts::MailAccountLock>("lock");
  if (!lock) co_return app::Reply::failure(lock.error());
  auto storage = call.state<storage::Storage>("storage");
  if (!storage) co_return app::Reply::failure(storage.error());
  // The lookups held in local variables stay alive until the awaited sending has finished, which
  // the references passed to it rely on.
  co_return app::Reply::from(co_await send_invoice_email(call, std::move(*request), **storage, **lock));
}

// Follows the same pattern as the invoice mail, but hands no storage to the sending.
asio::awaitable<app::Reply> send_plain_mail_command(app::Call call) {
  auto request = call.arg<SendPlainMailRequest>("request");
  if (!request) co_return app::Reply::failure(request.error());
  auto lock = call.state<mail_accounts::MailAccountLock>("lock");
  if (!lock) co_return app::Reply::failure(lock.error());
  co_return app::Reply::from(co_await send_plain_mail(call, std::move(*request), **lock));
}

}  // namespace

// The kind of registration has to fit the function: the two coroutines go in through task, the
// plain functions through blocking or sync.
void register_commands(app::CommandRegistry& registry) {
  registry.blocking("stored_xrechnung", stored_xrechnung_command);
  registry.sync("email_attachment_names", email_attachment_names_command);
  registry.task("send_invoice_email", send_invoice_email_command);
  registry.task("send_plain_mail", send_plain_mail_command);
}

}  // namespace moraven::email
