/*
 * Adds what one mail yields to the running MailScanResult: documents, a signal and a log entry.
 * Both ways in parse the mail, ask bounced_message_ids for a signal and then look for documents.
 * add_fetched_message takes the documents out of the mail and checks the run limits, while
 * add_raw_message can take the mail itself as one document and checks no run limit. Neither counts
 * messagesScanned or bytes; they only add to ignoredItems.
 */
#include "mail_import/scan_result.hpp"

#include <algorithm>
#include <chrono>

#include "mail_import/reply_signals.hpp"
#include "mail_message/mailbox.hpp"
#include "storage/files.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::mail_import {

namespace {

// At most 200 characters, trimmed; none when nothing is left.
std::optional<std::string> log_text(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = tax::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  std::size_t characters = 0;
  std::size_t end = 0;
  for (; end < trimmed.size(); ++end) {
    // In UTF-8 a byte of the form 10xxxxxx continues a character, so only the other bytes are
    // counted. The loop stops at the start of character 201, which never splits a character: 250
    // times "ä" is 500 bytes and is cut at byte 400.
    if ((static_cast<unsigned char>(trimmed[end]) & 0xC0) != 0x80 && ++characters > 200) break;
  }
  return std::string(trimmed.substr(0, end));
}

}  // namespace

// The first entry under a key wins. A mail with several documents can therefore be passed in once
// per document and is logged once.
void add_mail_log_entry(MailScanResult& result, MailLogEntry entry) {
  const bool known = std::any_of(result.logEntries.begin(), result.logEntries.end(),
                                 [&](const MailLogEntry& e) { return e.key == entry.key; });
  if (!known) result.logEntries.push_back(std::move(entry));
}

MailLogEntry logged_mail_entry(std::string_view key, std::optional<std::string_view> subject,
                               std::optional<std::string_view> sender, std::optional<std::string> received_at) {
  return MailLogEntry{.key = std::string(key), .receivedAt = std::move(received_at), .from = log_text(sender),
                      .subject = log_text(subject)};
}

std::optional<std::string> mail_sender_text(std::optional<std::string_view> name,
                                            std::optional<std::string_view> address) {
  if (name && address) return std::string(*name) + " <" + std::string(*address) + ">";
  if (name) return std::string(*name);
  if (address) return std::string(*address);
  return std::nullopt;
}

MailLogEntry mail_log_entry_from_headers(std::string_view key, const intake::MailFacts& mail) {
  std::optional<std::string> received;
  // The date is in seconds since 1970 in UTC: 1714516200 becomes "2024-04-30T22:30:00Z". A mail
  // without a date is logged without one.
  if (mail.date) received = mail_signals::utc_seconds_text(std::chrono::sys_seconds(std::chrono::seconds(*mail.date)));
  // Kept in a local because logged_mail_entry takes views; the entry itself holds copies.
  const auto sender = mail_sender_text(mail.fromName, mail.fromAddress);
  return logged_mail_entry(key, mail.subject, sender, std::move(received));
}

bool add_fetched_message(MailScanResult& result, std::string_view source, std::string_view key,
                         const std::vector<std::string>& own_addresses) {
  const auto mail = intake::parse_mail_message(source);
  if (!mail) {
    // An unreadable mail is counted and reported as dealt with, since true tells the caller that
    // it did not meet a limit.
    ++result.ignoredItems;
    return true;
  }
  if (mail_message::references_own_message(mail->header("Message-ID"), mail->fromAddress, own_addresses)) return true;
  const auto signal = bounced_message_ids(source, own_addresses);
  const bool bounce = signal && std::holds_alternative<mail_signals::Bounce>(*signal);
  std::vector<MailDocument> documents;
  // A bounce brings no documents. For a reply or a decision they are still collected, with false
  // passed for `!signal`.
  if (!bounce) documents = collect_mail_documents(*mail, source, own_addresses, !signal, result.ignoredItems);
  // The documents of one mail each once, named by the mail and their content.
  std::vector<MailDocument> keyed;
  for (auto& document : documents) {
    // The id depends on key and content only, so the same file attached twice under two names
    // becomes one document, and a second reading of the mail gives the same ids.
    const std::string id = std::string(key) + "/" + storage::sha256_hex(document.bytes);
    const bool repeated = std::any_of(keyed.begin(), keyed.end(), [&](const MailDocument& d) { return d.sourceId == id; });
    if (repeated) continue;
    document.sourceId = id;
    keyed.push_back(std::move(document));
  }
  const std::size_t n = keyed.size();
  // Tested before log, signals and documents are touched, so a refused mail can be offered again:
  // 49 documents plus 2 exceed 50, 48 plus 2 do not. A mail with more than 50 of its own could
  // never pass, so it skips this test and the loop below fills the run up to the limit.
  if (n <= kMaxRunDocuments && (result.documents.size() + n > kMaxRunDocuments || result.bytes > kMaxRunBytes))
    return false;
  const MailLogEntry entry = mail_log_entry_from_headers(key, *mail);
  if (signal) {
    add_mail_log_entry(result, entry);
    result.signals.push_back({.messageKey = std::string(key), .signal = *signal});
  }
  for (auto& document : keyed) {
    if (result.documents.size() >= kMaxRunDocuments) return false;
    result.documents.push_back(std::move(document));
    add_mail_log_entry(result, entry);
  }
  return true;
}

void add_raw_message(MailScanResult& result, std::string_view source, std::string_view key,
                     std::string_view source_key, const std::vector<std::string>& own_addresses) {
  const auto mail = intake::parse_mail_message(source);
  if (!mail) {
    ++result.ignoredItems;
    return;
  }
  const auto signal = bounced_message_ids(source, own_addresses);
  const bool bounce = signal && std::holds_alternative<mail_signals::Bounce>(*signal);
  std::optional<MailDocument> itself;
  // Any signal rules out the mail as a document, as do an own sender and a size above the limit;
  // exactly the limit is allowed. A mail without a sender address is not held back.
  if (!bounce && !signal && source.size() <= kMaxMailDocumentBytes &&
      !(mail->fromAddress && is_own_address(*mail->fromAddress, own_addresses)))
    itself = classify_mail_message(*mail, source);
  // A mail that yields nothing leaves no log entry either.
  if (!signal && !itself) return;
  add_mail_log_entry(result, mail_log_entry_from_headers(key, *mail));
  if (signal) result.signals.push_back({.messageKey = std::string(key), .signal = *signal});
  if (itself) {
    // The id is the caller's `source_key` as given, without a content hash.
    itself->sourceId = std::string(source_key);
    result.documents.push_back(std::move(*itself));
  }
}

}  // namespace moraven::mail_import
