#pragma once
// Mails besides documents: the plain mail whose texts the interface writes,
// and the mails of the accounting package for the tax advisor. Neither goes
// through the dispatch log: a repeated request sends again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "mail_message/mime_message.hpp"
#include "records/json.hpp"

namespace moraven::email {

struct SendPlainMailRequest {
  std::string accountId;
  std::string recipient;
  std::string subject;
  std::string body;
  std::optional<std::string> html;
  std::optional<std::string> logo;
};

struct SendAccountingPackageRequest {
  std::string accountId;
  std::string period;
  std::string fileName;
  std::string recipient;
  std::string subject;
  std::string body;
  std::optional<std::string> html;
  std::optional<std::string> logo;
  std::optional<std::string> password;
  bool split = false;
  std::uint32_t fromPart = 0;
  std::optional<std::string> plan;
};

[[nodiscard]] Result<mail_message::MailMessage> compose_plain_mail(const mail_message::MailSender& sender,
                                                                   const SendPlainMailRequest& request);

// What the accounting-package command checks before it builds the package.
[[nodiscard]] Status check_package_mail_request(const SendAccountingPackageRequest& request);

// One mail of the package, carrying the ZIP file of that mail.
[[nodiscard]] Result<mail_message::MailMessage> compose_package_mail(const mail_message::MailSender& sender,
                                                                     const SendAccountingPackageRequest& request,
                                                                     std::string_view zip);

}  // namespace moraven::email

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_form<email::SendPlainMailRequest> = record("SendPlainMailRequest", Strict,
    always("accountId", &email::SendPlainMailRequest::accountId),
    always("recipient", &email::SendPlainMailRequest::recipient),
    always("subject", &email::SendPlainMailRequest::subject),
    always("body", &email::SendPlainMailRequest::body),
    optional_default("html", &email::SendPlainMailRequest::html),
    optional_default("logo", &email::SendPlainMailRequest::logo));

template <>
inline constexpr auto json_form<email::SendAccountingPackageRequest> = record("SendAccountingPackageRequest", Strict,
    always("accountId", &email::SendAccountingPackageRequest::accountId),
    always("period", &email::SendAccountingPackageRequest::period),
    always("fileName", &email::SendAccountingPackageRequest::fileName),
    always("recipient", &email::SendAccountingPackageRequest::recipient),
    always("subject", &email::SendAccountingPackageRequest::subject),
    always("body", &email::SendAccountingPackageRequest::body),
    optional_default("html", &email::SendAccountingPackageRequest::html),
    optional_default("logo", &email::SendAccountingPackageRequest::logo),
    optional_default("password", &email::SendAccountingPackageRequest::password),
    defaulted("split", &email::SendAccountingPackageRequest::split),
    defaulted("fromPart", &email::SendAccountingPackageRequest::fromPart),
    optional_default("plan", &email::SendAccountingPackageRequest::plan));
// clang-format on
}  // namespace moraven::records
