/*
 * Sends one finished mail through Microsoft Graph and reports either its acceptance or a failure
 * that says whether the mail may have gone out all the same. The stored token is checked and
 * renewed first, then the mail is encoded and posted, once more at most after a 401. Failures
 * before the first post are certain; from there on the status or the lost answer decides.
 */
#include "mail_graph/graph_send.hpp"

#include <chrono>
#include <span>

#include "app/payload_bytes.hpp"
#include "diagnostics/log.hpp"
#include "i18n/translate.hpp"
#include "mail_graph/graph_client.hpp"
#include "mail_graph/mail_services.hpp"

namespace moraven::mail_graph {

namespace http = platform::http;

namespace {

// For failures where the mail was surely not accepted, so that sending it again cannot deliver it
// twice.
std::unexpected<records::MailSendFailure> certain(std::string message) {
  return std::unexpected(records::MailSendFailure{.uncertain = false, .message = std::move(message)});
}

std::string microsoft_text(std::string_view key) { return i18n::translate(key, {{"provider", kMicrosoftProvider}}); }

}  // namespace

// Only a status from 400 to 499 is a clear refusal: 400 gives a certain failure, while 302 or 503
// leave open whether the mail was taken.
records::MailSendFailure send_rejected_error(std::string_view provider, long status) {
  return {.uncertain = status < 400 || status > 499,
          .message = i18n::translate("core-mail.sendRejected", {{"provider", provider}, {"status", status}})};
}

GraphSendOutcome send_graph_mail(const std::string& credential_id, const std::string& mail_bytes,
                                 const http::Client& client) {
  const auto stored = read_mail_token(credential_id);
  // Three separate cases: the token could not be read, none is stored, or the stored one does not
  // allow sending.
  if (!stored) return certain(stored.error());
  if (!*stored) return certain(mail_provider_disconnected());
  if (!(*stored)->canSend) return certain(microsoft_text("core-mail.sendNotGranted"));
  const auto state = mail_access_token(**stored, client, credential_id);
  if (!state) return certain(state.error());
  const auto* data = reinterpret_cast<const std::uint8_t*>(mail_bytes.data());
  const std::string text = app::encode_base64(std::span<const std::uint8_t>(data, mail_bytes.size()));
  // The limit applies to the encoded text, not to the mail: 3,000,000 bytes become 4,000,000
  // characters.
  if (text.size() > kGraphMailLimit) return certain(i18n::translate("core-mail.microsoftTooLarge"));
  const std::string address = mail_services().graph_base + "/me/sendMail";
  // Takes the token as a parameter and builds a new request each time, so the same text can be
  // posted again with a renewed token.
  const auto send = [&](const std::string& token) -> std::expected<long, records::MailSendFailure> {
    http::Request request(http::Method::post, address);
    request.header("Content-Type", "text/plain").header("Authorization", "Bearer " + token).body(text).limit(65536);
    const auto answer = client.send(request);
    // The client cannot tell a refused connection from a lost answer, so a
    // transport failure counts as possibly delivered.
    if (!answer)
      return std::unexpected(records::MailSendFailure{
          .uncertain = true,
          .message = i18n::translate("core-mail.sendUnreachable", {{"provider", "Microsoft Graph"}, {"error", answer.error()}})});
    return answer->status;
  };
  auto status = send((*state)->access_token());
  if (!status) return std::unexpected(status.error());
  // A 401 means the token was refused and the mail not taken, so a second post cannot duplicate
  // it.
  if (*status == 401) {
    const auto renewed = (*state)->refresh();
    if (!renewed) return certain(renewed.error());
    // Without a new token the 401 stays in status and is reported below as a certain rejection; a
    // second 401 ends there too.
    if (*renewed) {
      status = send(**renewed);
      if (!status) return std::unexpected(status.error());
    }
  }
  if (*status != 202) return std::unexpected(send_rejected_error("Microsoft Graph", *status));
  // The time is this machine's clock when the answer came, not the time of delivery.
  return records::EmailSendResult{.acceptedAt = diagnostics::format_utc_timestamp(std::chrono::system_clock::now()),
                                  .channel = "microsoft"};
}

}  // namespace moraven::mail_graph
