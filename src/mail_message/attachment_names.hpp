#pragma once
// The file names a document mail gives its attachments.

#include <optional>
#include <string>
#include <string_view>

#include "records/json.hpp"

namespace moraven::mail_message {

struct AttachmentNamesRequest {
  std::string invoiceNumber;
  std::optional<std::string> originalFileName;
  std::optional<std::string> reminderLabel;
  bool xrechnung = false;
};

struct AttachmentNames {
  std::string document;
  std::optional<std::string> reminder;
  std::optional<std::string> xrechnung;
  friend bool operator==(const AttachmentNames&, const AttachmentNames&) = default;
};

// A safe file name with the extension (three letters): the name's own
// extension of that kind is dropped, every character but letters, digits,
// "-", "." and "_" becomes "-", the stem is cut to 120 characters, and an
// empty stem becomes `default_stem`.
[[nodiscard]] std::string file_name_with_extension(std::string_view name, std::string_view extension,
                                                   std::string_view default_stem);

[[nodiscard]] AttachmentNames attachment_file_names(const AttachmentNamesRequest& request);

}  // namespace moraven::mail_message

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_form<mail_message::AttachmentNamesRequest> = record("AttachmentNamesRequest", Strict,
    always("invoiceNumber", &mail_message::AttachmentNamesRequest::invoiceNumber),
    optional_default("originalFileName", &mail_message::AttachmentNamesRequest::originalFileName),
    optional_default("reminderLabel", &mail_message::AttachmentNamesRequest::reminderLabel),
    always("xrechnung", &mail_message::AttachmentNamesRequest::xrechnung));

template <>
inline constexpr auto json_form<mail_message::AttachmentNames> = record("AttachmentNames", Strict,
    always("document", &mail_message::AttachmentNames::document),
    optional("reminder", &mail_message::AttachmentNames::reminder),
    optional("xrechnung", &mail_message::AttachmentNames::xrechnung));
// clang-format on
}  // namespace moraven::records
