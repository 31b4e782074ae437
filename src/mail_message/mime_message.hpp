#pragma once
// Messages built with GMime: parts, multiparts, the envelope headers and
// the finished message in its wire form (RFC 5322, CRLF line ends).
//
//   auto draft = TRY(build_mail_envelope(sender, recipient, subject));
//   draft.body = multipart("mixed", {text_part("plain", body), pdf});
//   auto message = TRY(build_message(draft));   // message.bytes go to SMTP

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "mail_message/mailbox.hpp"

using GMimeObject = struct _GMimeObject;

namespace moraven::mail_message {

// One MIME part or multipart; shared, freed with its last holder.
using MimeObject = std::shared_ptr<GMimeObject>;

// The sender as the sending account gives it.
struct MailSender {
  std::string name;  // may be empty
  std::string address;
};

// A message under construction.
struct MessageDraft {
  Mailbox from;
  Mailbox to;
  std::string subject;    // trimmed
  std::string messageId;  // without angle brackets: token "@" local mail domain
  MimeObject body;
};

// A finished message: its envelope and its bytes.
struct MailMessage {
  std::string from;  // the envelope sender: the From address
  std::string to;    // the envelope recipient: the To address
  std::string messageId;
  std::string bytes;
};

// Sets GMime up once for the process; every GMime user calls it first.
void ensure_gmime();

// A text part ("plain" or "html") in UTF-8.
[[nodiscard]] MimeObject text_part(std::string_view subtype, std::string_view text);
// Whether GMime reads the media type; the attachment of that type can then be made.
[[nodiscard]] bool media_type_usable(std::string_view media_type);
// A part of the media type ("application/pdf") with the bytes, Base64 encoded,
// with the disposition ("attachment" or "inline") and the file name, if any.
[[nodiscard]] MimeObject binary_part(std::string_view media_type, std::string_view bytes,
                                     std::string_view disposition, std::optional<std::string_view> file_name);
[[nodiscard]] MimeObject multipart(std::string_view subtype, const std::vector<MimeObject>& parts);
void set_content_id(const MimeObject& part, std::string_view content_id);

// From, To and Subject of plain and package mails, and a fresh Message-ID
// (a random UUID on the local mail domain); no body yet.
[[nodiscard]] Result<MessageDraft> build_mail_envelope(const MailSender& sender, std::string_view recipient,
                                                       std::string_view subject);

// The message with its Date and MIME-Version; "core-mail.messageFailed" when
// GMime does not write it.
[[nodiscard]] Result<MailMessage> build_message(const MessageDraft& draft);

}  // namespace moraven::mail_message
