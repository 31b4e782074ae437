/*
 * Sends a finished message over SMTP in two connections, and tells a failure that left the mail
 * unsent from one that leaves its fate open. The settings are normalised, then built into a
 * transport with its TLS setup, and a trial session signs in and sends NOOP. Only when that has
 * passed does a second session carry the envelope and the data. Checking an account takes the same
 * path but stops after the trial session.
 */
#include "smtp/transport.hpp"

#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "platform/http/http.hpp"
#include "smtp/configuration.hpp"
#include "smtp/session.hpp"

namespace moraven::smtp {

namespace {

// For failures after which the mail has surely not gone out, so sending again cannot deliver it
// twice.
records::MailSendFailure certain(std::string message) { return {.uncertain = false, .message = std::move(message)}; }

}  // namespace

Result<SmtpTransport> build_smtp_transport(const records::SmtpConfiguration& configuration,
                                           const SmtpTransportOptions& options) {
  if (!is_tls_server_name(configuration.host)) return fail(i18n::translate("core-mail.smtpNameInvalid"));
  auto tls = TRY(platform::http::mail_tls_config(options.extraTrustAnchor));
  return SmtpTransport{.configuration = configuration, .options = options, .tls = std::move(tls)};
}

Status test_smtp_connection(const SmtpTransport& transport) {
  SmtpSession session(transport);
  if (!session.open()) return fail(i18n::translate("core-mail.smtpConnectFailed"));
  // The digit is the reply class that counts as success: a 421 fails here just as a dropped
  // connection does.
  if (!session.command("NOOP", '2')) return fail(i18n::translate("core-mail.smtpClosed"));
  session.quit();
  return {};
}

Result<records::SmtpConfiguration> check_smtp_account(records::SmtpConfiguration configuration,
                                                      const SmtpTransportOptions& options) {
  TRY(normalize_smtp_configuration(configuration));
  const SmtpTransport transport = TRY(build_smtp_transport(configuration, options));
  TRY(test_smtp_connection(transport));
  return configuration;
}

SendOutcome send_smtp_message(records::SmtpConfiguration configuration, const mail_message::MailMessage& message,
                              const SmtpTransportOptions& options) {
  if (auto normal = normalize_smtp_configuration(configuration); !normal)
    return std::unexpected(certain(normal.error()));
  auto transport = build_smtp_transport(configuration, options);
  if (!transport) return std::unexpected(certain(transport.error()));
  // Failures up to here are certain, since no envelope command has been sent yet.
  if (auto tested = test_smtp_connection(*transport); !tested) return std::unexpected(certain(tested.error()));

  SmtpSession session(*transport);
  // Inside the lambda TRY leaves at the first failed step, so one check below sorts the faults of
  // all of them. SMTP fixes the order: sender, recipient, DATA (answered with 354), message.
  const auto sent = [&]() -> Step<void> {
    TRY(session.open());
    TRY(session.command("MAIL FROM:<" + message.from + ">", '2'));
    TRY(session.command("RCPT TO:<" + message.to + ">", '2'));
    TRY(session.command("DATA", '3'));
    TRY(session.message_data(message.bytes));
    return {};
  }();
  if (!sent) {
    // A reply such as 550 to RCPT is a clear no. A lost connection or a timeout does not tell
    // whether the server kept the mail.
    if (sent.error() == Fault::refused) return std::unexpected(certain(i18n::translate("core-mail.smtpRejected")));
    return std::unexpected(records::MailSendFailure{.uncertain = true,
                                                    .message = i18n::translate("core-mail.smtpUncertain")});
  }
  // The server has taken the mail: nothing it answers from here on, to QUIT
  // or otherwise, makes it unsent.
  session.quit();
  return records::EmailSendResult{.acceptedAt = master_data::rfc3339_text(std::chrono::system_clock::now()),
                                  .channel = "smtp"};
}

}  // namespace moraven::smtp
