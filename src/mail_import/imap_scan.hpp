#pragma once
// The scan of one IMAP account in an import run: every selected folder read
// read-only from its stored position (UID within UIDVALIDITY), sizes and
// dates asked for first, messages fetched one by one within the run's
// limits. The scan stores nothing; it answers the new positions.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "imap/session.hpp"
#include "mail_accounts/account_store.hpp"
#include "mail_import/scan_result.hpp"

namespace moraven::mail_import {

using Cursors = std::map<std::string, records::MailboxCursor>;

// An RFC 3339 text as a moment; none when absent or unreadable.
[[nodiscard]] std::optional<std::chrono::system_clock::time_point> rfc3339_moment(const std::optional<std::string>& text);
// What the look-back counts from: the last check, else the connection.
[[nodiscard]] std::optional<std::chrono::system_clock::time_point> lookback_reference(
    const mail_accounts::StoredIncoming& incoming);
// The earliest receive moment a scan imports.
[[nodiscard]] std::chrono::system_clock::time_point lookback_start(
    std::uint16_t lookback_days, std::optional<std::chrono::system_clock::time_point> reference,
    std::chrono::system_clock::time_point now);
// "UID 43:*" after UID 42, else "SINCE 1-May-2024"; " UNSEEN" for unread only.
[[nodiscard]] std::string imap_search_criteria(std::uint32_t last_uid, bool unread_only,
                                               std::chrono::year_month_day since);
// Seconds since the epoch of an INTERNALDATE ("17-Jul-1996 02:44:25 -0700").
[[nodiscard]] std::optional<std::int64_t> parse_internal_date(std::string_view text);

[[nodiscard]] Result<Cursors> scan_imap_account(const mail_accounts::StoredMailAccount& account,
                                                const std::vector<std::string>& own_addresses,
                                                MailScanResult& result, const imap::ImapOptions& options);

}  // namespace moraven::mail_import
