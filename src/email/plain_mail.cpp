/*
 * Turns mail requests into finished messages: envelope from sender and recipient, then the body,
 * then the bytes. A plain mail is its body alone, while a package mail wraps the body and a ZIP in
 * multipart/mixed. The first step that fails returns its error and no message.
 */
#include "email/plain_mail.hpp"

#include "i18n/translate.hpp"
#include "mail_message/attachment_names.hpp"
#include "mail_message/checks.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::email {

using namespace mail_message;

Result<MailMessage> compose_plain_mail(const MailSender& sender, const SendPlainMailRequest& request) {
  TRY(check_subject_and_body(request.subject, request.body));
  MessageDraft draft = TRY(build_mail_envelope(sender, request.recipient, request.subject));
  draft.body = TRY(mail_body(request.body, request.html, request.logo));
  return build_message(draft);
}

Status check_package_mail_request(const SendAccountingPackageRequest& request) {
  TRY(check_subject_and_body(request.subject, request.body));
  // Parsed just for its error. The recipient is trimmed first, so spaces around it are no reason
  // to refuse.
  TRY(parse_mailbox(tax::trim_white_space(request.recipient), std::nullopt));
  return {};
}

// Does not call check_subject_and_body; check_package_mail_request does that beforehand.
Result<MailMessage> compose_package_mail(const MailSender& sender, const SendAccountingPackageRequest& request,
                                         std::string_view zip) {
  MessageDraft draft = TRY(build_mail_envelope(sender, request.recipient, request.subject));
  if (!media_type_usable("application/zip")) return fail(i18n::translate("core-mail.messageFailed"));
  // "Paket 2025-Q1.ZIP" becomes Paket-2025-Q1.zip, and an empty name becomes
  // Buchhaltungspaket.zip.
  const std::string file_name = file_name_with_extension(request.fileName, "zip", "Buchhaltungspaket");
  const MimeObject body = TRY(mail_body(request.body, request.html, request.logo));
  draft.body = multipart("mixed", {body, binary_part("application/zip", zip, "attachment", file_name)});
  return build_message(draft);
}

}  // namespace moraven::email
