#pragma once
// What the scan of one mail account found in one import run: the documents
// to import, the mails to log, the reply and bounce signals, what the next
// run must not read again, and the counters the run limits are checked on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail_import/mail_documents.hpp"
#include "mail_signals/signals.hpp"

namespace moraven::mail_import {

// The limits of one run of one account.
inline constexpr std::uint64_t kMaxRunMessages = 100;
inline constexpr std::uint64_t kMaxRunDocuments = 50;
inline constexpr std::uint64_t kMaxRunBytes = 104'857'600;

struct MailLogEntry {
  std::string key;
  std::optional<std::string> receivedAt;  // UTC, whole seconds, "Z"
  std::optional<std::string> from;
  std::optional<std::string> subject;
};

struct KeyedSignal {
  std::string messageKey;
  mail_signals::MailSignal signal;
};

struct MailScanResult {
  std::vector<MailDocument> documents;
  std::vector<std::string> newSourceIds;
  std::vector<std::string> handledPrefixes;
  std::vector<std::string> notes;
  std::vector<MailLogEntry> logEntries;
  std::vector<KeyedSignal> signals;
  std::uint64_t messagesScanned = 0;
  std::uint64_t ignoredItems = 0;
  std::uint64_t bytes = 0;

  [[nodiscard]] bool limits_reached() const {
    return messagesScanned >= kMaxRunMessages || documents.size() >= kMaxRunDocuments || bytes >= kMaxRunBytes;
  }
};

// "Name <address>", or the one that is there.
[[nodiscard]] std::optional<std::string> mail_sender_text(std::optional<std::string_view> name,
                                                          std::optional<std::string_view> address);
// A mail-log entry, its texts trimmed and cut to 200 characters.
[[nodiscard]] MailLogEntry logged_mail_entry(std::string_view key, std::optional<std::string_view> subject,
                                             std::optional<std::string_view> sender,
                                             std::optional<std::string> received_at);
[[nodiscard]] MailLogEntry mail_log_entry_from_headers(std::string_view key, const intake::MailFacts& mail);
// Adds the entry unless one with its key is there.
void add_mail_log_entry(MailScanResult& result, MailLogEntry entry);

// One fetched message: its documents (source ids "key/sha256"), signal and
// log entry. False when its documents would pass the run's document limit;
// then nothing of it is kept.
[[nodiscard]] bool add_fetched_message(MailScanResult& result, std::string_view source, std::string_view key,
                                       const std::vector<std::string>& own_addresses);

// A whole message read as its source, which carries no usable attachment:
// a bounce gives its signals; otherwise the mail itself may be a document
// (under `source_key`) unless it comes from an own address, and a reply
// gives its signal. The entry of the mail log is added when anything came.
void add_raw_message(MailScanResult& result, std::string_view source, std::string_view key,
                     std::string_view source_key, const std::vector<std::string>& own_addresses);

}  // namespace moraven::mail_import
