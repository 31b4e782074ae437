/*
 * Checks filings and moves them between records and the rows of filing_events. A filing to be
 * stored passes validate_filing_event first, then a look at the row already there, then the
 * outbox's store_event, which decides between inserting, accepting a repeat and refusing a
 * divergent copy. Reading goes through parse_filing_event, which turns a failed read into the one
 * invalid-filing text but does not apply the validation rules again. Callers hold the connection,
 * except for load_workspace_filings, which takes the lock itself.
 */
#include "vault/filing_events.hpp"

#include <algorithm>

#include "database/uuid.hpp"
#include "formats/formats.hpp"
#include "i18n/translate.hpp"
#include "outbox/events.hpp"
#include "records/json.hpp"
#include "tax/period.hpp"
#include "vault/layout.hpp"

namespace moraven::vault {

namespace {

using records::Filing;

constexpr std::size_t kMaxTicketBytes = 100;
constexpr std::size_t kMaxReported = 10'000;
constexpr std::size_t kMaxReportedBytes = 20;
constexpr std::string_view kFilingKinds[] = {"vat-return", "summary-report",     "euer",
                                             "vat-annual", "special-prepayment", "trade-tax",
                                             "income-tax", "registration"};

std::unexpected<std::string> filing_invalid() {
  return fail(i18n::translate("core-storage.vaultFilingEventInvalid"));
}

bool is_sha256_hex(std::string_view text) { return check_sha256_name(text).has_value(); }

// An entry needs a colon and at most 20 bytes: "83:-12345" passes, "8312345" does not. An empty
// list is sound.
bool reported_sound(const std::vector<std::string>& reported) {
  if (reported.size() > kMaxReported) return false;
  return std::ranges::all_of(reported, [](const std::string& entry) {
    return entry.size() <= kMaxReportedBytes && entry.find(':') != std::string::npos;
  });
}

}  // namespace

bool is_invalid_protocol_file_name(const std::optional<std::string>& name) {
  if (!name) return false;
  std::string_view text = *name;
  // 68 is 64 digits plus the 4 bytes of ".pdf"; the ending is matched in lower case only.
  return !(text.size() == 68 && text.ends_with(".pdf") && is_sha256_hex(text.substr(0, 64)));
}

Status validate_filing_event(const Filing& filing, std::string_view expected_id) {
  // Runs before the other rules so that a filing in a newer format is answered with the format's
  // own text and not as an invalid one.
  TRY(formats::check_format_version(formats::FormatComponent::filingEvents, filing.formatVersion));
  // The device id may be any spelling that parses as a UUID, while a person must be in the
  // canonical form, so upper case is refused there.
  const bool identity_sound = filing.eventId == expected_id && database::parses_as_uuid(expected_id) &&
                              database::parses_as_uuid(filing.deviceId) &&
                              (!filing.person || outbox::is_canonical_uuid(*filing.person));
  // A revoked filing must be a summary report whose period is no quarter: "2026-02" passes,
  // "2026-Q1" is refused for its "-Q".
  const bool sound =
      identity_sound && outbox::parse_rfc3339_millis(filing.sentAt).has_value() &&
      std::ranges::find(kFilingKinds, filing.kind) != std::end(kFilingKinds) &&
      tax::parse_period_key(filing.period).has_value() && filing.transferTicket.size() <= kMaxTicketBytes &&
      is_sha256_hex(filing.recordSha256) && !is_invalid_protocol_file_name(filing.protocolFile) &&
      (!filing.corrects || (database::parses_as_uuid(*filing.corrects) && *filing.corrects != expected_id)) &&
      (!filing.revoked ||
       (filing.kind == "summary-report" && filing.period.find("-Q") == std::string::npos)) &&
      reported_sound(filing.reported);
  if (!sound) return filing_invalid();
  return {};
}

Result<bool> store_filing_event(database::Connection& connection, const Filing& filing,
                                const std::optional<std::string>& exported_at) {
  TRY(validate_filing_event(filing, filing.eventId));
  // A stored row that no longer reads as a filing stops here rather than
  // being compared.
  TRY(load_filing_event(connection, filing.eventId));
  return outbox::store_event(
      connection, outbox::Event{outbox::EventKind::filing, filing.eventId, records::to_value(filing)},
      exported_at);
}

// The reader's own error is dropped, so callers see the same text whatever part of the JSON did
// not fit.
Result<Filing> parse_filing_event(std::string_view text) {
  auto filing = records::read_json<Filing>(text);
  if (!filing) return filing_invalid();
  return std::move(*filing);
}

// No row gives an empty optional, while a row that does not read as a filing is an error; callers
// must keep the two apart.
Result<std::optional<Filing>> load_filing_event(database::Connection& connection, std::string_view event_id) {
  auto statement = TRY(connection.prepare("SELECT payload_json FROM filing_events WHERE event_id = ?1"));
  TRY(statement.bind_all({std::string(event_id)}));
  if (!TRY(statement.step())) return std::optional<Filing>();
  return std::optional<Filing>(TRY(parse_filing_event(TRY(statement.text(0)))));
}

Result<std::vector<Filing>> load_filings(database::Connection& connection) {
  auto statement =
      TRY(connection.prepare("SELECT payload_json FROM filing_events ORDER BY json_extract(payload_json, "
                             "'$.sentAt') DESC, event_id"));
  std::vector<Filing> filings;
  while (TRY(statement.step())) filings.push_back(TRY(parse_filing_event(TRY(statement.text(0)))));
  return filings;
}

Result<std::vector<Filing>> load_workspace_filings(storage::Storage& storage) {
  // The guard lives until the return, so the lock covers the whole read.
  auto guard = TRY(storage.lock_workspace_connection());
  return load_filings(guard.connection());
}

}  // namespace moraven::vault
