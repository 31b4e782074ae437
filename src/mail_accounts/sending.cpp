/*
 * Turns a stored account into a sender and hands a finished message to SMTP or Microsoft Graph.
 * The choice is made once, in resolve_sender_account: a set `microsoftCredentialId` leads to Graph
 * in the size limit and in the sending alike, and its absence leads to SMTP. After a successful
 * send, an account with a `sentCopy` target gets its copy filed by a separate background job whose
 * failure is only logged.
 */
#include "mail_accounts/sending.hpp"

#include <algorithm>

#include <asio/post.hpp>

#include "app/application.hpp"
#include "diagnostics/log.hpp"
#include "i18n/translate.hpp"
#include "imap/sent_copy.hpp"
#include "mail_accounts/configuration.hpp"
#include "mail_graph/graph_send.hpp"

namespace moraven::mail_accounts {

Result<SenderAccount> resolve_sender_account(std::string_view account_id, MailAccountLock& lock) {
  const MailAccountStore store = TRY(lock.load());
  const auto found = std::find_if(store.accounts.begin(), store.accounts.end(),
                                  [&](const StoredMailAccount& a) { return a.id == account_id; });
  if (found == store.accounts.end()) return fail(i18n::translate("core-mail.senderGone"));
  // Graph is used only when the account has no SMTP settings; with `outgoing` present, SMTP wins
  // even for a Microsoft account.
  if (!found->outgoing && found->provider == MailProvider::microsoft && found->oauthSendEnabled) {
    if (!found->oauthCredentialId)
      return fail(i18n::translate("core-mail.credentialMissing", {{"provider", "Microsoft"}}));
    SenderAccount account;
    account.smtp.fromName = found->senderName;
    account.smtp.fromEmail = found->username;
    account.microsoftCredentialId = found->oauthCredentialId;
    return account;
  }
  if (!found->outgoing) return fail(i18n::translate("core-mail.senderCannotSend"));
  SenderAccount account{.smtp = *found->outgoing, .sentCopy = std::nullopt};
  // The copy is filed with the shared password, so it needs the same login name on both servers.
  // Otherwise `sentCopy` stays empty and no copy is filed.
  if (found->incoming && same_login_name(found->outgoing->username, found->username))
    account.sentCopy = SentCopyTarget{.host = found->incoming->host, .port = found->incoming->port,
                                      .username = found->username, .password = found->sharedPassword};
  return account;
}

std::uint64_t max_package_attachment_bytes(const SenderAccount& account, std::uint64_t text_bytes) {
  if (!account.microsoftCredentialId) return kSmtpPackageAttachmentBytes;
  constexpr std::uint64_t whole = 3'145'728;
  // Beyond 2,490,368 bytes of text nothing is left for an attachment. Returning here also keeps
  // the multiplication below from overflowing.
  if (text_bytes > (whole - 32'768) / 5 * 4) return 0;
  // Texts are counted at five quarters of their size, plus a fixed 32,768 bytes. For 100,000 bytes
  // of text 157,768 are taken; the remaining 2,987,960 hold 38,307 full lines of 78, which allows
  // an attachment of 2,183,499 bytes.
  const std::uint64_t taken = text_bytes * 5 / 4 + 32'768;
  // Base64 in lines of 76 characters: 57 bytes take 78 with the line break.
  return taken > whole ? 0 : (whole - taken) / 78 * 57;
}

namespace {

void file_sent_copy_later(app::Application& app, const SentCopyTarget& target, const mail_message::MailMessage& message,
                          const imap::ImapOptions& options) {
  imap::ImapLogin login{.host = target.host, .port = target.port, .username = target.username,
                        .password = target.password};
  auto diagnostics = app.states().get<diagnostics::Diagnostics>();
  // The job may run after the sending coroutine has ended, so it owns its login, message bytes and
  // options instead of referring to them.
  asio::post(app.blocking_executor(), [login = std::move(login), bytes = message.bytes, id = message.messageId, options,
                                       diagnostics = std::move(diagnostics)] {
    const auto filed = imap::file_sent_copy(login, bytes, id, options);
    // Without registered diagnostics a failed copy leaves no trace.
    if (filed || !diagnostics) return;
    const std::string text = i18n::translate("core-mail.sentCopyFailed", {{"error", filed.error()}});
    (void)diagnostics::record_diagnostic(*diagnostics, diagnostics::DiagnosticLevel::info, "email", "sent-copy", "imap",
                                         {}, text);
  });
}

}  // namespace

// `account` and `message` are taken by value so that they live in the coroutine while the blocking
// job uses them by reference; `call` and `lock` must be kept alive by the caller.
asio::awaitable<smtp::SendOutcome> send_mail_via_account(const app::Call& call, SenderAccount account,
                                                        mail_message::MailMessage message,
                                                        const MailAccountLock& lock) {
  const smtp::SmtpTransportOptions options = lock.smtp_options();
  auto outcome = co_await app::run_blocking(call, [&]() -> Result<smtp::SendOutcome> {
    if (!account.microsoftCredentialId) return smtp::send_smtp_message(account.smtp, message, options);
    if (!lock.http()) return fail(i18n::translate("core-mail.oauthUnconfigured", {{"provider", "Microsoft"}}));
    return mail_graph::send_graph_mail(*account.microsoftCredentialId, message.bytes, *lock.http());
  });
  if (!outcome)
    co_return std::unexpected(records::MailSendFailure{
        .uncertain = true, .message = i18n::translate("core-mail.smtpSendInterrupted")});
  // The copy in the Sent folder is filed in the background; the mail counts
  // as sent whatever becomes of it.
  if (*outcome && account.sentCopy) file_sent_copy_later(call.app(), *account.sentCopy, message, lock.imap_options());
  // A definite refusal from the server is passed on here unchanged, as an outcome that holds a
  // failure.
  co_return std::move(*outcome);
}

}  // namespace moraven::mail_accounts
