#include "mail_accounts/sending.hpp"

#include <algorithm>

#include "i18n/translate.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::mail_accounts {

namespace {

bool same_login(std::string_view a, std::string_view b) {
  a = tax::trim_white_space(a);
  b = tax::trim_white_space(b);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

Result<SenderAccount> resolve_sender_account(std::string_view account_id, MailAccountLock& lock) {
  const MailAccountStore store = TRY(lock.load());
  const auto found = std::find_if(store.accounts.begin(), store.accounts.end(),
                                  [&](const StoredMailAccount& a) { return a.id == account_id; });
  if (found == store.accounts.end()) return fail(i18n::translate("core-mail.senderGone"));
  // Sending through Microsoft Graph is not part of this program yet: such an
  // account cannot send.
  if (!found->outgoing) return fail(i18n::translate("core-mail.senderCannotSend"));
  SenderAccount account{.smtp = *found->outgoing, .sentCopy = std::nullopt};
  if (found->incoming && same_login(found->outgoing->username, found->username))
    account.sentCopy = SentCopyTarget{.host = found->incoming->host, .port = found->incoming->port,
                                      .username = found->username, .password = found->sharedPassword};
  return account;
}

std::uint64_t max_package_attachment_bytes(const SenderAccount&) { return kSmtpPackageAttachmentBytes; }

asio::awaitable<smtp::SendOutcome> send_mail_via_account(const app::Call& call, SenderAccount account,
                                                        mail_message::MailMessage message,
                                                        const MailAccountLock& lock) {
  const smtp::SmtpTransportOptions options = lock.smtp_options();
  auto outcome = co_await app::run_blocking(call, [&]() -> Result<smtp::SendOutcome> {
    return smtp::send_smtp_message(account.smtp, message, options);
  });
  if (!outcome)
    co_return std::unexpected(records::MailSendFailure{
        .uncertain = true, .message = i18n::translate("core-mail.smtpSendInterrupted")});
  co_return std::move(*outcome);
}

}  // namespace moraven::mail_accounts
