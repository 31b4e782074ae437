#pragma once
// Sending a finished mail through Microsoft Graph's sendMail: once, and once
// more only after a 401 answer with a renewed token. The answer tells whether
// the mail certainly did not leave or may have been delivered. Blocking.

#include <expected>
#include <string>

#include "platform/http/http.hpp"
#include "records/mail.hpp"

namespace moraven::mail_graph {

// The most Base64 text one mail may take through Graph (4 MiB).
inline constexpr std::size_t kGraphMailLimit = 4'194'304;

using GraphSendOutcome = std::expected<records::EmailSendResult, records::MailSendFailure>;

// "core-mail.sendRejected"; uncertain unless the status is 400 to 499.
[[nodiscard]] records::MailSendFailure send_rejected_error(std::string_view provider, long status);

[[nodiscard]] GraphSendOutcome send_graph_mail(const std::string& credential_id, const std::string& mail_bytes,
                                               const platform::http::Client& client);

}  // namespace moraven::mail_graph
