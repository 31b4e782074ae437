#pragma once
// Sending through a mail account: which account sends and as whom, and
// handing the finished message to its SMTP server or to Microsoft Graph,
// both on the blocking pool.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_registry.hpp"
#include "mail_accounts/account_store.hpp"
#include "mail_message/mime_message.hpp"

namespace moraven::mail_accounts {

// Where a copy of a sent mail is filed: the account's own IMAP mailbox.
struct SentCopyTarget {
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  std::string password;
};

// An account that sends through its SMTP server, or through Graph with the
// stored Microsoft sign-in (then `smtp` holds only the sender's name and address).
struct SenderAccount {
  records::SmtpConfiguration smtp;
  std::optional<SentCopyTarget> sentCopy;
  std::optional<std::string> microsoftCredentialId;

  [[nodiscard]] mail_message::MailSender sender() const { return {.name = smtp.fromName, .address = smtp.fromEmail}; }
};

// The sending side of the account with this id: "core-mail.senderGone" when
// there is none, "core-mail.senderCannotSend" when it does not send.
[[nodiscard]] Result<SenderAccount> resolve_sender_account(std::string_view account_id, MailAccountLock& lock);

// The largest attachment one mail of the accounting package may carry
// through the account: 18 MiB through an SMTP server; through Graph what
// is left of 3 MiB (4 MiB in Base64) beside the mail's texts and logo, of
// `text_bytes` together.
inline constexpr std::uint64_t kSmtpPackageAttachmentBytes = 18'874'368;
[[nodiscard]] std::uint64_t max_package_attachment_bytes(const SenderAccount& account, std::uint64_t text_bytes);

// Sends the message through the account. The SMTP dialogue and the Graph
// request run on the blocking pool; when that job ends without an answer the
// outcome is uncertain ("core-mail.smtpSendInterrupted").
[[nodiscard]] asio::awaitable<smtp::SendOutcome> send_mail_via_account(const app::Call& call, SenderAccount account,
                                                                      mail_message::MailMessage message,
                                                                      const MailAccountLock& lock);

}  // namespace moraven::mail_accounts
