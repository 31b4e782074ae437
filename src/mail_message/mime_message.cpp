/*
 * Builds outgoing mails as trees of GMime objects and writes them out as bytes. The part functions
 * each return a counted handle, so a part can sit in a multipart and still be held by its maker.
 * build_mail_envelope checks the addresses and gives the draft its Message-ID; the caller then
 * sets the body, and build_message joins the two and serialises them. Functions that create GMime
 * objects call ensure_gmime first, so callers need no setup of their own.
 */
#include "mail_message/mime_message.hpp"

#include <gmime/gmime.h>

#include <mutex>

#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::mail_message {

void ensure_gmime() {
  static std::once_flag once;
  // Threads that arrive while the first call is still running wait until it is done, so none gets
  // past here with GMime half set up.
  std::call_once(once, [] { g_mime_init(); });
}

namespace {

// Takes over the reference the caller owns, without adding one. An object passed in here must not
// be unreferenced by hand afterwards.
MimeObject hold(GMimeObject* object) { return MimeObject(object, [](GMimeObject* o) { g_object_unref(o); }); }

// GMime takes C strings, and a string_view need not end in a NUL. The copy lives until the end of
// the calling statement, long enough for the call.
std::string text(std::string_view view) { return std::string(view); }

}  // namespace

MimeObject text_part(std::string_view subtype, std::string_view content) {
  ensure_gmime();
  GMimeTextPart* part = g_mime_text_part_new_with_subtype(text(subtype).c_str());
  g_mime_text_part_set_text(part, text(content).c_str());
  g_mime_text_part_set_charset(part, "utf-8");
  return hold(GMIME_OBJECT(part));
}

bool media_type_usable(std::string_view media_type) {
  ensure_gmime();
  GMimeContentType* type = g_mime_content_type_parse(nullptr, text(media_type).c_str());
  if (type == nullptr) return false;
  const bool usable = g_mime_content_type_get_media_type(type) != nullptr &&
                      g_mime_content_type_get_media_subtype(type) != nullptr;
  g_object_unref(type);
  return usable;
}

MimeObject binary_part(std::string_view media_type, std::string_view bytes, std::string_view disposition,
                       std::optional<std::string_view> file_name) {
  ensure_gmime();
  // "application/pdf" is split into "application" and "pdf". The type is expected to have its
  // slash; media_type_usable can be asked beforehand.
  const std::size_t slash = media_type.find('/');
  GMimePart* part = g_mime_part_new_with_type(text(media_type.substr(0, slash)).c_str(),
                                              text(media_type.substr(slash + 1)).c_str());
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
  GMimeDataWrapper* content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
  g_mime_part_set_content(part, content);
  // The part holds the wrapper and the wrapper holds the stream by now, so only this function's
  // own references are dropped.
  g_object_unref(content);
  g_object_unref(stream);
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  // Comes before the file name, which is stored as a parameter of this header.
  g_mime_object_set_disposition(GMIME_OBJECT(part), text(disposition).c_str());
  if (file_name) g_mime_part_set_filename(part, text(*file_name).c_str());
  return hold(GMIME_OBJECT(part));
}

MimeObject multipart(std::string_view subtype, const std::vector<MimeObject>& parts) {
  ensure_gmime();
  GMimeMultipart* multi = g_mime_multipart_new_with_subtype(text(subtype).c_str());
  // The multipart takes its own reference to each part, so the handles in the vector stay valid
  // and may be released in any order.
  for (const auto& part : parts) g_mime_multipart_add(multi, part.get());
  return hold(GMIME_OBJECT(multi));
}

void set_content_id(const MimeObject& part, std::string_view content_id) {
  g_mime_object_set_content_id(part.get(), text(content_id).c_str());
}

Result<MessageDraft> build_mail_envelope(const MailSender& sender, std::string_view recipient,
                                         std::string_view subject) {
  MessageDraft draft;
  // TRY leaves with the address error at once. The sender is checked exactly as configured, while
  // blanks around the typed recipient are forgiven.
  draft.from = TRY(parse_mailbox(sender.address, sender.name));
  draft.to = TRY(parse_mailbox(tax::trim_white_space(recipient), std::nullopt));
  draft.subject = std::string(tax::trim_white_space(subject));
  // The 36 characters of the UUID fit the token rule of own_message_id_token, so a reply that
  // quotes this ID can be traced back.
  draft.messageId = database::new_uuid_v4() + "@" + std::string(kLocalMailDomain);
  return draft;
}

Result<MailMessage> build_message(const MessageDraft& draft) {
  ensure_gmime();
  const auto failed = [] { return fail(i18n::translate("core-mail.messageFailed")); };
  if (!draft.body) return failed();
  GMimeMessage* message = g_mime_message_new(TRUE);
  // Owns the message from here on, so each later return frees it; `message` is only a plain
  // pointer to it.
  const auto owned = hold(GMIME_OBJECT(message));
  const auto add = [&](GMimeAddressType type, const Mailbox& box) {
    g_mime_message_add_mailbox(message, type, box.name ? box.name->c_str() : nullptr, box.address.c_str());
  };
  add(GMIME_ADDRESS_TYPE_FROM, draft.from);
  add(GMIME_ADDRESS_TYPE_TO, draft.to);
  g_mime_message_set_subject(message, draft.subject.c_str(), "utf-8");
  g_mime_message_set_message_id(message, draft.messageId.c_str());
  GDateTime* now = g_date_time_new_now_utc();
  g_mime_message_set_date(message, now);
  g_date_time_unref(now);
  g_mime_object_set_header(GMIME_OBJECT(message), "MIME-Version", "1.0", nullptr);
  g_mime_message_set_mime_part(message, draft.body.get());
  // Has to run before writing: it picks transfer encodings that keep the output to 7-bit bytes. It
  // changes the parts themselves, which the draft still shares.
  g_mime_object_encode(GMIME_OBJECT(message), GMIME_ENCODING_CONSTRAINT_7BIT);

  GMimeFormatOptions* options = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  GMimeStream* stream = g_mime_stream_mem_new();
  const ssize_t written = g_mime_object_write_to_stream(GMIME_OBJECT(message), options, stream);
  g_mime_format_options_free(options);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  // The byte array belongs to the stream, so the bytes are copied out before the stream is
  // released.
  std::string wire = bytes ? std::string(reinterpret_cast<const char*>(bytes->data), bytes->len) : std::string();
  g_object_unref(stream);
  if (written <= 0 || wire.empty()) return failed();
  return MailMessage{.from = draft.from.address, .to = draft.to.address, .messageId = draft.messageId,
                     .bytes = std::move(wire)};
}

}  // namespace moraven::mail_message
