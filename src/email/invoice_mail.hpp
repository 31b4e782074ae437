/*
 * Describes what is asked for when an invoice mail is sent and what composing it gives back. A
 * request is read from JSON through the forms at the end, then goes with the sender and the
 * documents into compose_invoice_mail. A field added to a struct needs an entry in its form as
 * well, or it is not read.
 */
#pragma once
// The mail of one issued document: its request, and the message with the
// content fingerprint by which the dispatch log knows the same mail again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "email/invoice_mail_documents.hpp"
#include "mail_message/mime_message.hpp"
#include "records/json.hpp"

namespace moraven::email {

// The label goes into the naming of the attachment, and the bytes must pass the PDF check or
// composing fails.
struct ReminderLetter {
  std::string label;
  std::vector<std::uint8_t> bytes;
};

struct LegalAttachment {
  // Passed through file_name_with_extension, so the name in the mail can differ from this one.
  std::string fileName;
  std::vector<std::uint8_t> bytes;
};

struct SendInvoiceEmailRequest {
  // Must be a valid dispatch key once trimmed. It also forms the first part of the message id.
  std::string idempotencyKey;
  std::string accountId;
  std::string receiptId;
  std::string recipient;
  std::string subject;
  std::string body;
  std::optional<std::string> html;
  std::optional<std::string> logo;
  std::optional<ReminderLetter> reminder;
  std::vector<LegalAttachment> legalDocuments;
  bool xrechnung = false;
  // This flag and the next speak of earlier attempts, not of the content, so composing does not
  // read them and the fingerprint does not depend on them.
  bool confirmedUnsent = false;
  bool repeat = false;
};

struct ComposedInvoiceMail {
  mail_message::MailMessage message;
  std::string fingerprint;  // 64 lowercase hexadecimal characters
};

// Returns the first problem found in the subject, body, key, addresses or attachments, and no
// partly built mail.
[[nodiscard]] Result<ComposedInvoiceMail> compose_invoice_mail(const mail_message::MailSender& sender,
                                                               const SendInvoiceEmailRequest& request,
                                                               const InvoiceMailDocuments& documents);

}  // namespace moraven::email

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_form<email::ReminderLetter> = record("ReminderLetter", Strict,
    always("label", &email::ReminderLetter::label),
    always("bytes", &email::ReminderLetter::bytes));

template <>
inline constexpr auto json_form<email::LegalAttachment> = record("LegalAttachment", Strict,
    always("fileName", &email::LegalAttachment::fileName),
    always("bytes", &email::LegalAttachment::bytes));

// The quoted names are the members of the JSON text, so they must change together with whatever
// writes the request; renaming a struct field does not affect them.
template <>
inline constexpr auto json_form<email::SendInvoiceEmailRequest> = record("SendInvoiceEmailRequest", Strict,
    always("idempotencyKey", &email::SendInvoiceEmailRequest::idempotencyKey),
    always("accountId", &email::SendInvoiceEmailRequest::accountId),
    always("receiptId", &email::SendInvoiceEmailRequest::receiptId),
    always("recipient", &email::SendInvoiceEmailRequest::recipient),
    always("subject", &email::SendInvoiceEmailRequest::subject),
    always("body", &email::SendInvoiceEmailRequest::body),
    optional_default("html", &email::SendInvoiceEmailRequest::html),
    optional_default("logo", &email::SendInvoiceEmailRequest::logo),
    optional_default("reminder", &email::SendInvoiceEmailRequest::reminder),
    defaulted("legalDocuments", &email::SendInvoiceEmailRequest::legalDocuments),
    always("xrechnung", &email::SendInvoiceEmailRequest::xrechnung),
    defaulted("confirmedUnsent", &email::SendInvoiceEmailRequest::confirmedUnsent),
    defaulted("repeat", &email::SendInvoiceEmailRequest::repeat));
// clang-format on
}  // namespace moraven::records
