#pragma once
// What one mail brings to the mail import: its attachments that are receipts
// (PDF, e-invoice XML, pictures, attached mails), the mail itself when its
// text is a purchase confirmation, and the names they are filed under.
// Replies, forwards without documents, newsletters without amounts, small
// inline pictures and the program's own mails give nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "intake/mail_file.hpp"

namespace moraven::mail_import {

// An attachment, and the mail itself, may have at most 50 MiB.
inline constexpr std::uint64_t kMaxMailDocumentBytes = 52'428'800;

struct MailDocument {
  std::string fileName;
  std::string mediaType;
  std::string bytes;
  std::optional<std::string> sourceId;
  friend bool operator==(const MailDocument&, const MailDocument&) = default;
};

// The accepted media type of a part by its declared type, else by its name's
// ending, with the file name it is filed under.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> media_type_of_attachment(
    std::optional<std::string_view> file_name, std::string_view declared_type);
[[nodiscard]] std::string mail_attachment_file_name(std::string_view name, std::string_view media_type);
[[nodiscard]] bool is_inline_image(std::string_view media_type, std::optional<std::string_view> disposition,
                                   bool has_content_id, std::uint64_t size);
// From an own address to others only (blind copies are not seen).
[[nodiscard]] bool sent_from_own_to_others(std::optional<std::string_view> sender,
                                           const std::vector<std::string>& recipients,
                                           const std::vector<std::string>& own_addresses);
[[nodiscard]] bool is_own_outgoing_mail(const intake::MailFacts& mail, const std::vector<std::string>& own_addresses);
// The address of a header ("Name <a@b>" or "a@b") is one of the own addresses.
[[nodiscard]] bool is_own_address(std::string_view address, const std::vector<std::string>& own_addresses);
[[nodiscard]] bool mentions_total_amount(std::string_view lower_text);
// The mail itself as a document when its text is a receipt.
[[nodiscard]] std::optional<MailDocument> classify_mail_message(const intake::MailFacts& mail, std::string_view raw);
// Among the documents from `first` on, the visible PDF copies go when an
// XML one is an e-invoice.
void keep_e_invoice_over_pdf(std::vector<MailDocument>& documents, std::size_t first);
// The documents of a mail attached to another one; none for an unreadable
// one (counted in `skipped`) or one this program sent.
[[nodiscard]] std::vector<MailDocument> documents_of_attached_message(std::string_view source,
                                                                    const std::vector<std::string>& own_addresses,
                                                                    std::uint64_t& skipped);
// The documents of a mail (without source ids); `skipped` counts the refused parts.
[[nodiscard]] std::vector<MailDocument> collect_mail_documents(const intake::MailFacts& mail, std::string_view raw,
                                                               const std::vector<std::string>& own_addresses,
                                                               bool message_text_allowed, std::uint64_t& skipped);

}  // namespace moraven::mail_import
