#pragma once
// Sending a finished message to a mail server over SMTP, and checking an
// account's SMTP settings. Our own client on Asio with OpenSSL: implicit TLS
// or STARTTLS on the account's port, the server certificate checked against
// the system store, AUTH PLAIN (LOGIN when the server offers only that), and
// a time limit on every network step.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/result.hpp"
#include "mail_message/mime_message.hpp"
#include "records/mail.hpp"

namespace asio::ssl {
class context;
}

namespace moraven::smtp {

struct SmtpTransportOptions {
  // Every connect, read, write and handshake.
  std::chrono::milliseconds stepLimit{60'000};
  // A certificate authority trusted besides the system store (tests only).
  std::optional<std::filesystem::path> extraTrustAnchor;
};

struct SmtpTransport {
  records::SmtpConfiguration configuration;
  SmtpTransportOptions options;
  std::shared_ptr<asio::ssl::context> tls;
};

using SendOutcome = std::expected<records::EmailSendResult, records::MailSendFailure>;

// "core-mail.smtpNameInvalid" when the host cannot name a TLS server.
[[nodiscard]] Result<SmtpTransport> build_smtp_transport(const records::SmtpConfiguration& configuration,
                                                         const SmtpTransportOptions& options = {});

// Opens a connection, signs in, checks the server still answers and says
// goodbye: "core-mail.smtpConnectFailed" or "core-mail.smtpClosed".
[[nodiscard]] Status test_smtp_connection(const SmtpTransport& transport);

// The normalised settings when the server takes them, else the first failure.
[[nodiscard]] Result<records::SmtpConfiguration> check_smtp_account(records::SmtpConfiguration configuration,
                                                                    const SmtpTransportOptions& options = {});

// Checks the settings and the sign-in, then sends the message over a new
// connection, From address to To address. Once the server has accepted the
// message data the mail counts as sent, whatever the server says after.
[[nodiscard]] SendOutcome send_smtp_message(records::SmtpConfiguration configuration,
                                            const mail_message::MailMessage& message,
                                            const SmtpTransportOptions& options = {});

}  // namespace moraven::smtp
