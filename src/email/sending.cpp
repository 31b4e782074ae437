/*
 * Sends mails through a stored account and turns every failure into one text. An invoice mail is
 * framed by the dispatch log: compose, begin the dispatch under the request's key, send, then
 * record the outcome, so a repeated request can be answered without a second mail. A plain mail
 * takes the same route without the log. Storage and credential work goes through run_blocking,
 * while the coroutine waits for it.
 */
#include "email/sending.hpp"

#include "email/dispatch_log.hpp"
#include "i18n/translate.hpp"
#include "mail_accounts/sending.hpp"

namespace moraven::email {

namespace {

// The account's sending side; the first load reads the credential store.
asio::awaitable<Result<mail_accounts::SenderAccount>> sender_account(const app::Call& call,
                                                                     std::string_view account_id,
                                                                     mail_accounts::MailAccountLock& lock) {
  co_return co_await app::run_blocking(call, [&] { return mail_accounts::resolve_sender_account(account_id, lock); });
}

}  // namespace

asio::awaitable<Result<records::EmailSendResult>> send_invoice_email(const app::Call& call,
                                                                     SendInvoiceEmailRequest request,
                                                                     storage::Storage& storage,
                                                                     mail_accounts::MailAccountLock& lock) {
  // Refers into request, which lives in the coroutine frame and is never moved from, so key stays
  // valid across each co_await.
  const std::string& key = request.idempotencyKey;
  auto account = co_await sender_account(call, request.accountId, lock);
  // Starts as a failure holding the account error, so a failed account and a failed composition
  // share the branch below. The empty text is overwritten at once when the account is there.
  Result<ComposedInvoiceMail> composed = fail(account ? std::string() : account.error());
  if (account)
    composed = co_await app::run_blocking(call, [&]() -> Result<ComposedInvoiceMail> {
      const InvoiceMailDocuments documents = TRY(load_invoice_mail_documents(storage, request.receiptId));
      return compose_invoice_mail(account->sender(), request, documents);
    });
  if (!composed) {
    // Nothing went out: a later request under the same key may send.
    (void)co_await app::run_blocking(call, [&] { return mark_dispatch_unsent(storage, key, request.repeat, false); });
    co_return fail(composed.error());
  }
  const auto start = co_await app::run_blocking(call, [&] {
    return begin_dispatch(storage, key, composed->fingerprint, request.confirmedUnsent, request.repeat);
  });
  if (!start) co_return fail(start.error());
  // The log already holds a confirmation for this mail: answer with it and send nothing.
  if (const auto* stored = std::get_if<records::EmailSendResult>(&*start)) co_return *stored;

  const auto sent =
      co_await mail_accounts::send_mail_via_account(call, std::move(*account), std::move(composed->message), lock);
  if (sent) {
    const auto recorded =
        co_await app::run_blocking(call, [&] { return record_dispatch_accepted(storage, key, *sent); });
    // The mail is out but the log does not know it, so the caller gets a text of its own and not
    // the one for a failed send.
    if (!recorded) co_return fail(i18n::translate("core-mail.acceptedUnrecorded", {{"error", recorded.error()}}));
    co_return *sent;
  }
  (void)co_await app::run_blocking(call, [&]() -> Status {
    // A definite failure is marked unsent. If the outcome is unclear, or that mark cannot be
    // written, the dispatch is recorded as uncertain.
    if (!sent.error().uncertain && mark_dispatch_unsent(storage, key, request.repeat, true)) return {};
    return record_dispatch_uncertain(storage, key);
  });
  co_return fail(sent.error().message);
}

asio::awaitable<Status> send_plain_mail(const app::Call& call, SendPlainMailRequest request,
                                        mail_accounts::MailAccountLock& lock) {
  auto account = co_await sender_account(call, request.accountId, lock);
  if (!account) co_return fail(account.error());
  auto message = compose_plain_mail(account->sender(), request);
  if (!message) co_return fail(message.error());
  const auto sent =
      co_await mail_accounts::send_mail_via_account(call, std::move(*account), std::move(*message), lock);
  if (!sent) co_return fail(sent.error().message);
  co_return Status{};
}

}  // namespace moraven::email
