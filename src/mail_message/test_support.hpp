/*
 * Turns wire bytes into plain structs, so that tests can compare strings without handling GMime
 * objects. read_mail parses the bytes, copies the headers and passes each part to collect_part,
 * which appends one ReadPart to the mail. Everything is copied out before the GMime objects are
 * released, so the result stands on its own.
 */
#pragma once
// For tests: a mail's wire bytes read back with GMime into its headers and
// the flat list of its parts.

#include <gmime/gmime.h>

#include <optional>
#include <string>
#include <vector>

namespace moraven::mail_message::testing {

// A header or parameter that the part does not have is left as an empty string.
struct ReadPart {
  std::string type;  // "multipart/mixed", "application/pdf", ...
  std::string disposition;
  std::string fileName;
  std::string contentId;
  std::string content;  // decoded; empty for multiparts
};

struct ReadMail {
  // Stays false when GMime makes no message of the bytes; the other fields are then empty, so
  // tests check this first.
  bool parsed = false;
  std::string from, to, subject, messageId, date, mimeVersion;
  std::vector<ReadPart> parts;  // in order, multiparts included
};

// GMime returns null for what is missing, and a std::string must not be built from null.
inline std::string text_or_empty(const char* text) { return text ? text : ""; }

// Has the signature g_mime_multipart_foreach asks for, hence the unused parent. `data` must point
// to the ReadMail that is being filled.
inline void collect_part(GMimeObject* parent, GMimeObject* part, gpointer data) {
  (void)parent;
  auto* mail = static_cast<ReadMail*>(data);
  ReadPart read;
  GMimeContentType* type = g_mime_object_get_content_type(part);
  read.type = text_or_empty(g_mime_content_type_get_media_type(type)) + "/" +
              text_or_empty(g_mime_content_type_get_media_subtype(type));
  if (GMimeContentDisposition* d = g_mime_object_get_content_disposition(part))
    read.disposition = text_or_empty(g_mime_content_disposition_get_disposition(d));
  read.contentId = text_or_empty(g_mime_object_get_content_id(part));
  // Only leaf parts have a file name and content; a multipart passes by and keeps both empty.
  if (GMIME_IS_PART(part)) {
    read.fileName = text_or_empty(g_mime_part_get_filename(GMIME_PART(part)));
    // Writing the wrapper to a stream undoes the transfer encoding, so a Base64 attachment arrives
    // as its original bytes.
    GMimeStream* out = g_mime_stream_mem_new();
    if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part)))
      g_mime_data_wrapper_write_to_stream(content, out);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    read.content.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(out);
  }
  mail->parts.push_back(std::move(read));
}

inline ReadMail read_mail(const std::string& bytes) {
  g_mime_init();
  ReadMail mail;
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  g_object_unref(stream);
  if (!message) return mail;
  mail.parsed = true;
  const auto header = [&](const char* name) {
    return text_or_empty(g_mime_object_get_header(GMIME_OBJECT(message), name));
  };
  mail.from = header("From");
  mail.to = header("To");
  mail.subject = text_or_empty(g_mime_message_get_subject(message));
  mail.messageId = header("Message-ID");
  mail.date = header("Date");
  mail.mimeVersion = header("MIME-Version");
  GMimeObject* top = g_mime_message_get_mime_part(message);
  if (top) {
    // The walk below visits only what lies inside a multipart, so the top object is added by hand
    // first. A mixed mail with a text and a PDF thus gives three entries, and a mail without
    // multipart gives one.
    collect_part(nullptr, top, &mail);
    if (GMIME_IS_MULTIPART(top)) g_mime_multipart_foreach(GMIME_MULTIPART(top), collect_part, &mail);
  }
  g_object_unref(message);
  return mail;
}

inline std::vector<std::string> part_types(const ReadMail& mail) {
  std::vector<std::string> types;
  for (const auto& part : mail.parts) types.push_back(part.type);
  return types;
}

}  // namespace moraven::mail_message::testing
