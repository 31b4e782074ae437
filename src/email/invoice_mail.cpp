/*
 * Builds the mail for one document together with a SHA-256 fingerprint by which a later attempt is
 * matched. Fields of the request and the documents are hashed first; then the checks run while the
 * MIME parts are put together, and the first failure ends the work. The attachment names are
 * worked out once and serve both the hash and the message. Nothing is sent or stored here.
 */
#include "email/invoice_mail.hpp"

#include <openssl/evp.h>

#include <memory>

#include "i18n/translate.hpp"
#include "mail_message/attachment_names.hpp"
#include "mail_message/checks.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::email {

namespace {

using namespace mail_message;

// The view copies nothing, so the vector must outlive it and keep its size.
std::string_view bytes_of(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// SHA-256 over fields, each its length (unsigned 64-bit, little-endian) and its bytes.
class Fingerprint {
 public:
  Fingerprint() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr); }
  // The length in front keeps neighbouring fields apart: "ab", "c" and "a", "bc" would otherwise
  // hash alike. Shifting out the bytes gives the same order on every machine; a length of 300
  // starts with 2C 01.
  void add(std::string_view field) {
    unsigned char length[8];
    auto size = static_cast<std::uint64_t>(field.size());
    for (unsigned char& b : length) {
      b = static_cast<unsigned char>(size & 0xFF);
      size >>= 8;
    }
    EVP_DigestUpdate(context_.get(), length, sizeof length);
    EVP_DigestUpdate(context_.get(), field.data(), field.size());
  }
  // Finishing the digest uses up the context, so this is called once, after the last add. The 32
  // bytes become 64 characters.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &size);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
      out += digits[digest[i] >> 4];
      out += digits[digest[i] & 0x0F];
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};

}  // namespace

Result<ComposedInvoiceMail> compose_invoice_mail(const MailSender& sender, const SendInvoiceEmailRequest& request,
                                                 const InvoiceMailDocuments& documents) {
  // The conditional yields a temporary, which the const reference keeps alive to the end of the
  // function. It is empty if no e-invoice was asked for or none is there, and then no XML part is
  // added.
  const std::optional<std::string>& e_invoice = request.xrechnung ? documents.eInvoice : std::nullopt;
  const AttachmentNames names = attachment_file_names(
      {.invoiceNumber = documents.invoiceNumber,
       .originalFileName = documents.originalFileName,
       .reminderLabel = request.reminder ? std::optional<std::string>(request.reminder->label) : std::nullopt,
       .xrechnung = e_invoice.has_value()});

  // The order and choice of fields are part of the value: after a change, records already stored
  // no longer match the same mail and stop blocking it. Recipient and subject are trimmed as in
  // the message, so outer blanks make no difference.
  Fingerprint fingerprint;
  fingerprint.add(request.accountId);
  fingerprint.add(request.receiptId);
  fingerprint.add(tax::trim_white_space(request.recipient));
  fingerprint.add(tax::trim_white_space(request.subject));
  fingerprint.add(request.body);
  fingerprint.add(names.document);
  fingerprint.add(documents.pdf);
  for (const auto& legal : request.legalDocuments) fingerprint.add(bytes_of(legal.bytes));
  if (request.reminder) {
    // The name is read without a check, relying on attachment_file_names to supply it when a label
    // was given; the e-invoice name relies on its flag in the same way.
    fingerprint.add(*names.reminder);
    fingerprint.add(bytes_of(request.reminder->bytes));
  }
  if (e_invoice) {
    fingerprint.add(*names.xrechnung);
    fingerprint.add(*e_invoice);
  }

  TRY(check_subject_and_body(request.subject, request.body));
  TRY(check_pdf_attachment(documents.pdf, "core-mail.invoicePdfInvalid"));
  const std::string_view key = tax::trim_white_space(request.idempotencyKey);
  // The key is left out of the fingerprint, so the same content under a new key can still be
  // matched with an open record.
  if (!is_dispatch_key(key)) return fail(i18n::translate("core-mail.dispatchIdInvalid"));
  MessageDraft draft;
  draft.from = TRY(parse_mailbox(sender.address, sender.name));
  draft.to = TRY(parse_mailbox(tax::trim_white_space(request.recipient), std::nullopt));
  if (!media_type_usable("application/pdf")) return fail(i18n::translate("core-mail.pdfAttachmentFailed"));
  const MimeObject body = TRY(mail_body(request.body, request.html, request.logo));
  // The parts keep this order in the mail: body, document, reminder, legal documents, e-invoice.
  std::vector<MimeObject> parts = {body, binary_part("application/pdf", documents.pdf, "attachment", names.document)};
  if (request.reminder) {
    TRY(check_pdf_attachment(bytes_of(request.reminder->bytes), "core-mail.reminderPdfInvalid"));
    parts.push_back(binary_part("application/pdf", bytes_of(request.reminder->bytes), "attachment", *names.reminder));
  }
  for (const auto& legal : request.legalDocuments) {
    TRY(check_pdf_attachment(bytes_of(legal.bytes), "core-mail.legalPdfInvalid"));
    parts.push_back(binary_part("application/pdf", bytes_of(legal.bytes), "attachment",
                                file_name_with_extension(legal.fileName, "pdf", "Dokument")));
  }
  if (e_invoice) {
    if (!media_type_usable("application/xml")) return fail(i18n::translate("core-mail.xrechnungFailed"));
    parts.push_back(binary_part("application/xml", *e_invoice, "attachment", *names.xrechnung));
  }
  draft.body = multipart("mixed", parts);
  draft.subject = std::string(tax::trim_white_space(request.subject));
  // Built from the key, so another attempt with the same key carries the same message id.
  draft.messageId = std::string(key) + "@" + std::string(kLocalMailDomain);
  return ComposedInvoiceMail{.message = TRY(build_message(draft)), .fingerprint = fingerprint.hex()};
}

}  // namespace moraven::email
