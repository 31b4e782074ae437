/*
 * Turns one message into documents in the run's shared result, or reports that it must wait. The
 * attachments are listed, the wanted files downloaded, then attached mails opened, and a log entry
 * with the reply check closes the message; when nothing usable turns up, the raw mail is fetched
 * instead. Byte and document counts live in the result and carry over from message to message, so
 * downloads are charged against what is left. Keys built from the message id are compared with the
 * settings' known ids, which lets a repeated read pass over what earlier runs handled.
 */
#include "mail_import/graph_message.hpp"

#include <algorithm>
#include <charconv>

#include "app/payload_bytes.hpp"
#include "diagnostics/paging.hpp"
#include "i18n/translate.hpp"
#include "invoice_import/reading_rules.hpp"
#include "mail_import/imap_scan.hpp"
#include "mail_import/reply_signals.hpp"
#include "storage/files.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::mail_import {

namespace {

namespace http = platform::http;
using mail_graph::GraphAttachment;
using mail_graph::GraphClient;
using mail_graph::GraphError;
using mail_graph::GraphNotFound;
using mail_graph::graph_path_segment;

constexpr std::string_view kGraph = "Microsoft Graph";
// Graph names the kind of an attachment in its odata type. Kinds other than these two, such as a
// reference to a file in cloud storage, are counted as ignored.
constexpr std::string_view kFileAttachment = "#microsoft.graph.fileAttachment";
constexpr std::string_view kItemAttachment = "#microsoft.graph.itemAttachment";

std::string message_path(const mail_graph::GraphMessage& message) { return "/me/messages/" + graph_path_segment(message.id); }

// The read of a failed Graph answer as the message's error.
template <class T>
std::string read_failure(const mail_graph::GraphRead<T>& read) {
  if (const auto* error = std::get_if<GraphError>(&read)) return error->text;
  if (const auto* status = std::get_if<mail_graph::GraphStatus>(&read))
    return mail_graph::graph_api_error(kGraph, status->status);
  // Callers come here after ruling out the success value, so what remains is GraphNotFound, worded
  // like any other 404.
  return mail_graph::graph_api_error(kGraph, 404);
}

// Every attachment of the message, without contents, over all pages; none
// when the message is gone.
Result<std::optional<std::vector<GraphAttachment>>> list_attachments(GraphClient& client,
                                                                     const mail_graph::GraphMessage& message) {
  // Holds the paging state across the loop, so that guard_next_page can judge each next link
  // against the pages before it.
  diagnostics::PagingState pages{std::string(mail_graph::kMicrosoftProvider), {}};
  std::vector<GraphAttachment> attachments;
  std::string address = message_path(message) + "/attachments?$top=100&$select=id,name,contentType,size,isInline";
  for (;;) {
    auto read = mail_graph::graph_get<mail_graph::GraphPage<GraphAttachment>>(client, address);
    // An empty optional means the message is gone, while an empty vector means it exists without
    // attachments. The caller finishes the first case at once but reads the second whole. A
    // message that vanishes between two pages also counts as gone, and the attachments gathered so
    // far are dropped.
    if (std::holds_alternative<GraphNotFound>(read)) return std::optional<std::vector<GraphAttachment>>{};
    auto* page = std::get_if<0>(&read);
    if (!page) return fail(read_failure(read));
    std::move(page->value.begin(), page->value.end(), std::back_inserter(attachments));
    if (!page->nextLink) return std::optional(std::move(attachments));
    TRY(diagnostics::guard_next_page(pages, *page->nextLink));
    address = *page->nextLink;
  }
}

// A mail source read within the run's byte budget.
struct Source {
  // Only noRoom asks for a later run. gone and tooLarge would turn out the same next time, so
  // callers move on without an error. bytes is filled for read alone.
  enum class Kind { read, gone, tooLarge, noRoom } kind;
  std::string bytes;
};

// The header counts only if the whole trimmed text is one decimal number that fits 64 bits: " 2048
// " gives 2048, while "2048x", an empty value or an overflowing number gives nothing, and the
// caller then assumes the largest allowed size.
std::optional<std::uint64_t> announced_length(const http::Answer& answer) {
  const auto text = answer.header("Content-Length");
  if (!text) return std::nullopt;
  const std::string_view t = tax::trim_white_space(*text);
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), length);
  if (error != std::errc{} || end != t.data() + t.size() || t.empty()) return std::nullopt;
  return length;
}

// The budget is reserved with the announced length (50 MiB when none is
// announced) before the body counts, and corrected to what came.
Result<Source> read_source(GraphClient& client, const std::string& path, std::optional<std::string> accept,
                           MailScanResult& result, std::string_view unreadable_key) {
  // The counter is capped before subtracting because the values are unsigned: a counter past the
  // limit would otherwise wrap round to an enormous room instead of 0.
  const std::uint64_t room = kMaxRunBytes - std::min(result.bytes, kMaxRunBytes);
  auto read = mail_graph::graph_get_raw(client, path, std::min(kMaxMailDocumentBytes, room), std::move(accept));
  if (std::holds_alternative<GraphNotFound>(read)) return Source{Source::Kind::gone, {}};
  auto* answer = std::get_if<0>(&read);
  if (!answer) return fail(read_failure(read));
  const std::uint64_t expected = announced_length(*answer).value_or(kMaxMailDocumentBytes);
  if (expected > kMaxMailDocumentBytes) return Source{Source::Kind::tooLarge, {}};
  // Without an announced length the full document limit must still fit, so a small body can be put
  // off near the end of the budget.
  if (result.bytes + expected > kMaxRunBytes) return Source{Source::Kind::noRoom, {}};
  result.bytes += expected;
  // The reservation is also the read limit, so the body cannot use more than was charged. With 10
  // MiB counted and 3 MiB announced, the counter stands at 13 MiB during the read.
  auto body = http::read_body_limited(std::move(*answer), expected);
  if (!body) {
    if (body.error().kind == http::BodyReadError::Kind::TooLarge) return Source{Source::Kind::tooLarge, {}};
    // A body that broke off may arrive complete next time, so the scan is told to retry rather
    // than to count a lasting failure.
    client.retry_hint = true;
    return fail(i18n::translate(unreadable_key));
  }
  // Swaps the reservation for the real size: 10 MiB counted plus 50 MiB reserved is 60 MiB, and a
  // 2 MiB body brings it back to 12 MiB.
  result.bytes = result.bytes - expected + body->size();
  return Source{Source::Kind::read, std::move(*body)};
}

// Finds a key already taken in this run. GraphImportSettings::known cannot, since it sees just the
// ids the settings were given.
bool holds_source(const MailScanResult& result, const std::string& key) {
  return std::any_of(result.documents.begin(), result.documents.end(),
                     [&](const MailDocument& d) { return d.sourceId == key; });
}

// A file attachment chosen for download. The pointer leads into the vector from list_attachments,
// which must stay alive and unchanged until the downloads are over.
struct Selected {
  const GraphAttachment* attachment;
  std::string key;
  std::string fileName;
  std::string mediaType;
};

// The message's mail-log entry and reply check after its attachments.
void log_message(GraphClient& client, const mail_graph::GraphMessage& message, const std::string& key,
                 const GraphImportSettings& settings, MailScanResult& result) {
  const auto sender = graph_sender_text(message);
  // Subject, time and headers are requested here, once the documents are in. This function returns
  // no error, so a failed request costs the log details and the reply check but not the documents.
  auto read = mail_graph::graph_get<mail_graph::GraphHeaders>(
      client, message_path(message) + "?$select=subject,receivedDateTime,internetMessageHeaders");
  if (std::holds_alternative<GraphNotFound>(read)) return;  // gone: nothing to log
  auto* headers = std::get_if<0>(&read);
  if (!headers) {
    // The documents stay: the entry names the mail by its sender alone.
    add_mail_log_entry(result, logged_mail_entry(key, std::nullopt, sender, std::nullopt));
    return;
  }
  std::optional<std::string> received;
  if (const auto moment = rfc3339_moment(headers->receivedDateTime))
    received = mail_signals::utc_seconds_text(std::chrono::floor<std::chrono::seconds>(*moment));
  add_mail_log_entry(result, logged_mail_entry(key, headers->subject, sender, std::move(received)));
  // Looks up a header without regard to ASCII case. If a name occurs several times the last one
  // wins, and a blank value counts as absent. It refers to the local headers, so it must not
  // outlive this call.
  const HeaderReader reader = [&](std::string_view name) -> std::optional<std::string> {
    const std::string wanted = invoice_import::ascii_lower(name);
    std::optional<std::string> value;
    for (const auto& header : headers->internetMessageHeaders)
      if (invoice_import::ascii_lower(header.name) == wanted) value = std::string(tax::trim_white_space(header.value));
    if (value && value->empty()) return std::nullopt;
    return value;
  };
  if (auto signal = classify_reply(reader, settings.ownAddresses))
    result.signals.push_back({.messageKey = key, .signal = std::move(*signal)});
}

// The whole message as its source.
Result<MessageFetch> read_whole_message(GraphClient& client, const mail_graph::GraphMessage& message,
                                        const GraphImportSettings& settings, MailScanResult& result) {
  const std::string key = "microsoft:" + message.id;
  const std::string source_key = key + "/raw";
  // Checked before the download, so a mail already taken whole costs neither a request nor budget.
  if (settings.known(source_key)) return MessageFetch::done;
  if (result.documents.size() > kMaxRunDocuments - 1) return MessageFetch::notDone;
  const auto source = TRY(read_source(client, message_path(message) + "/$value", "application/octet-stream", result,
                                      "core-mail.microsoftMessageUnreadable"));
  switch (source.kind) {
    case Source::Kind::noRoom: return MessageFetch::notDone;
    // Both end as done, so the scan marks the message finished instead of asking for the same
    // oversized or missing mail in each run.
    case Source::Kind::gone:
    case Source::Kind::tooLarge: return MessageFetch::done;
    case Source::Kind::read: break;
  }
  add_raw_message(result, source.bytes, key, source_key, settings.ownAddresses);
  return MessageFetch::done;
}

}  // namespace

bool GraphImportSettings::known(const std::string& key) const {
  // Exact comparison with the complete key; a message's own prefix does not match here.
  return std::find(knownIds.begin(), knownIds.end(), key) != knownIds.end();
}

std::optional<std::string> graph_sender_text(const mail_graph::GraphMessage& message) {
  if (!message.from) return std::nullopt;
  const auto& address = message.from->emailAddress;
  return mail_sender_text(address.name, address.address);
}

Result<MessageFetch> fetch_graph_attachments(GraphClient& client, const mail_graph::GraphMessage& message,
                                             const GraphImportSettings& settings, MailScanResult& result) {
  if (!message.hasAttachments) return read_whole_message(client, message, settings, result);
  const auto listed = TRY(list_attachments(client, message));
  if (!listed) return MessageFetch::done;
  const std::string key = "microsoft:" + message.id;
  const std::string attachment_prefix = key + "/attachment:";

  // Tells whether the message held anything usable, even if nothing new comes of it. While it
  // stays false, the message is read whole at the end.
  bool candidate = false;
  std::vector<Selected> selected;
  std::vector<const GraphAttachment*> items;
  for (const auto& attachment : *listed) {
    if (attachment.odataType == kItemAttachment) {
      items.push_back(&attachment);
      continue;
    }
    // An attachment without a type is treated as a file.
    if (!attachment.odataType.empty() && attachment.odataType != kFileAttachment) {
      ++result.ignoredItems;
      continue;
    }
    const auto media = media_type_of_attachment(attachment.name, attachment.contentType.value_or(""));
    if (!media) {
      ++result.ignoredItems;
      continue;
    }
    const auto disposition = attachment.isInline ? std::optional<std::string_view>("inline") : std::nullopt;
    // Passed over before candidate is set, so a mail whose only attachment is an inline image,
    // such as a logo in a signature, is still read whole.
    if (is_inline_image(media->second, disposition, false, attachment.size)) continue;
    // Set ahead of the known and size checks: a file taken in an earlier run or one over the limit
    // still counts as usable, and the message is not imported a second time as raw mail.
    candidate = true;
    std::string id = attachment_prefix + attachment.id;
    if (settings.known(id)) continue;
    if (attachment.size >= 1 && attachment.size <= kMaxMailDocumentBytes) {
      selected.push_back({&attachment, std::move(id), media->first, media->second});
    } else {
      ++result.ignoredItems;
    }
  }

  // A message that fits a run waits for one with room for all of it.
  std::uint64_t declared = 0;
  for (const auto& s : selected) declared += s.attachment->size;
  // The first two conditions ask whether the message would fit an empty run, the last two whether
  // it fits the present one. If a run allowed 100 documents and held 95, a message with 8 would
  // wait untouched, whereas one with 120 could never fit, so it starts now and is taken in parts.
  if (selected.size() <= kMaxRunDocuments && declared <= kMaxRunBytes &&
      (result.documents.size() + selected.size() > kMaxRunDocuments || result.bytes + declared > kMaxRunBytes))
    return MessageFetch::notDone;

  // Marks where this message's files begin, so that keep_e_invoice_over_pdf is told to start there
  // and not at documents of earlier messages.
  const std::size_t first = result.documents.size();
  for (const auto& s : selected) {
    // Reached by messages too big for one run. Files already added stay in the result, and their
    // keys let a later run skip them once they are among the known ids.
    if (result.documents.size() > kMaxRunDocuments - 1 || result.bytes + s.attachment->size > kMaxRunBytes)
      return MessageFetch::notDone;
    // Charged with the listed size before the request, and kept even if the attachment has
    // meanwhile gone.
    result.bytes += s.attachment->size;
    auto read = mail_graph::graph_get<GraphAttachment>(
        client, message_path(message) + "/attachments/" + graph_path_segment(s.attachment->id) +
                    "?$select=id,name,contentType,size,contentBytes");
    if (std::holds_alternative<GraphNotFound>(read)) continue;
    auto* content = std::get_if<0>(&read);
    if (!content) return fail(read_failure(read));
    if (!content->contentBytes) {
      ++result.ignoredItems;
      continue;
    }
    auto bytes = app::decode_base64_strict(*content->contentBytes);
    if (!bytes) {
      // Broken base64 will not mend itself, so the hint is cleared and the scan counts this as a
      // lasting failure.
      client.retry_hint = false;
      return fail(i18n::translate("core-mail.microsoftAttachmentEncoding"));
    }
    if (bytes->empty() || bytes->size() > kMaxMailDocumentBytes) {
      ++result.ignoredItems;
      continue;
    }
    result.documents.push_back({.fileName = s.fileName, .mediaType = s.mediaType,
                                .bytes = std::string(bytes->begin(), bytes->end()), .sourceId = s.key});
  }
  keep_e_invoice_over_pdf(result.documents, first);

  for (const auto* item : items) {
    // The listed size spares the download of an attached mail that is plainly too large;
    // read_source still checks the announced and the actual length.
    if (item->size > kMaxMailDocumentBytes) {
      ++result.ignoredItems;
      continue;
    }
    const auto source = TRY(read_source(client,
                                        message_path(message) + "/attachments/" + graph_path_segment(item->id) + "/$value",
                                        std::nullopt, result, "core-mail.microsoftAttachmentUnreadable"));
    if (source.kind == Source::Kind::noRoom) return MessageFetch::notDone;
    if (source.kind == Source::Kind::tooLarge) ++result.ignoredItems;
    if (source.kind != Source::Kind::read) continue;
    for (auto& document : documents_of_attached_message(source.bytes, settings.ownAddresses, result.ignoredItems)) {
      candidate = true;
      // One attached mail can yield several documents that have no Graph id of their own, so the
      // content hash completes the key. Identical bytes inside the same attached mail give the
      // same key and are taken once.
      std::string id = attachment_prefix + item->id + "/" + storage::sha256_hex(document.bytes);
      if (settings.known(id) || holds_source(result, id)) continue;
      if (result.documents.size() >= kMaxRunDocuments) return MessageFetch::notDone;
      document.sourceId = std::move(id);
      result.documents.push_back(std::move(document));
    }
  }

  // The log entry is written just here, after all attachments went through. The earlier notDone
  // and failure returns skip it, so a message read in several runs is not logged for each of them.
  if (!candidate) return read_whole_message(client, message, settings, result);
  log_message(client, message, key, settings, result);
  return MessageFetch::done;
}

}  // namespace moraven::mail_import
