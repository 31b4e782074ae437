#pragma once
// The two sending commands of this module: a document mail with its
// dispatch log, and a plain mail.

#include <asio/awaitable.hpp>

#include "app/command_registry.hpp"
#include "email/invoice_mail.hpp"
#include "email/plain_mail.hpp"
#include "mail_accounts/account_store.hpp"
#include "storage/storage.hpp"

namespace moraven::email {

// The provider's confirmation, or one translated failure text.
[[nodiscard]] asio::awaitable<Result<records::EmailSendResult>> send_invoice_email(
    const app::Call& call, SendInvoiceEmailRequest request, storage::Storage& storage,
    mail_accounts::MailAccountLock& lock);

// Nothing when the provider accepted the mail, else one translated failure text.
[[nodiscard]] asio::awaitable<Status> send_plain_mail(const app::Call& call, SendPlainMailRequest request,
                                                      mail_accounts::MailAccountLock& lock);

}  // namespace moraven::email
