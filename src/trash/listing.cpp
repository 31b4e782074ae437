/*
 * Works out until when a trashed receipt stays and builds the trash list from it. The holds are
 * computed apart from the expiry rule, either afresh or through the read cache, and passed in as a
 * map, so that one computation serves every receipt judged. The list and the holds both collect
 * ids first and load the full receipts afterwards. An error in one row ends the whole call instead
 * of dropping that row.
 */
#include "trash/listing.hpp"

#include <charconv>

#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "receipts/duplicates.hpp"
#include "receipts/rows.hpp"
#include "vault/events.hpp"

namespace moraven::trash {

namespace {

// The year of an invoice date: its first four characters as a whole number.
Result<SystemTime> hold_until(std::string_view invoice_date) {
  const auto invalid = [] { return fail(i18n::translate("core-receipts.receiptDateInvalid")); };
  if (invoice_date.size() < 4) return invalid();
  std::string_view year_text = invoice_date.substr(0, 4);
  // from_chars takes no leading plus sign, so one is dropped first: "+202" reads as the year 202.
  if (year_text.front() == '+') year_text.remove_prefix(1);
  int year = 0;
  auto [end, error] = std::from_chars(year_text.data(), year_text.data() + year_text.size(), year);
  // The whole text must be used up; otherwise "20x5" would pass as the year 20.
  if (error != std::errc() || end != year_text.data() + year_text.size()) return invalid();
  // Month and day play no part: "2024-12-31" and "2024-01-01" both give 1 January 2033.
  const std::chrono::year_month_day until{std::chrono::year(year + 9), std::chrono::January, std::chrono::day(1)};
  if (!until.ok()) return invalid();
  return SystemTime(std::chrono::sys_days(until));
}

// Turns a missing row into an error. It does not look at deleted_at itself, so callers pass ids
// that a query on trashed rows has just returned.
Result<records::Receipt> load_trashed(database::Connection& connection, const std::string& id) {
  auto receipt = TRY(receipts::load_receipt_by_id(connection, id));
  if (!receipt) return fail(i18n::translate("core-receipts.trashEntryMissing"));
  return std::move(*receipt);
}

}  // namespace

Result<SystemTime> trash_expiry(std::string_view receipt_id, std::string_view deleted_at,
                                std::uint16_t retention_days, const RetentionHolds& holds) {
  const auto millis = vault::parse_rfc3339_millis(deleted_at);
  if (!millis) return fail(i18n::translate("core-receipts.trashTimeInvalid"));
  SystemTime expiry = SystemTime(std::chrono::milliseconds(*millis)) + std::chrono::days(retention_days);
  // The later instant wins, so a hold can lengthen the stay but never shorten it.
  if (auto hold = holds.find(std::string(receipt_id)); hold != holds.end()) expiry = std::max(expiry, hold->second);
  return expiry;
}

Result<RetentionHolds> list_retention_holds(database::Connection& connection) {
  // Collected before any receipt is loaded, so that the statement is gone when the loop below runs
  // further queries on the same connection.
  std::vector<std::pair<std::string, std::string>> rows;
  {
    // A trashed receipt's own payment events are found through the index on
    // their receipt id, so an empty trash reads no event at all.
    auto statement = TRY(connection.prepare(
        "SELECT id, invoice_date FROM receipts WHERE deleted_at IS NOT NULL AND invoice_json IS NULL AND "
        "(status = 'Abgelegt' OR EXISTS (SELECT 1 FROM payment_events WHERE json_extract(payload_json, "
        "'$.change.receiptId') = receipts.id))"));
    while (TRY(statement.step())) rows.emplace_back(TRY(statement.text(0)), TRY(statement.text(1)));
  }
  RetentionHolds holds;
  for (const auto& [id, invoice_date] : rows) {
    const auto receipt = TRY(load_trashed(connection, id));
    // A live copy with its document carries the booking instead.
    if (TRY(receipts::find_duplicate_receipts(connection, receipt, true))) continue;
    // An unreadable year fails all holds, but only for a receipt that needs one: the duplicate
    // check above has already skipped the others.
    holds[id] = TRY(hold_until(invoice_date));
  }
  return holds;
}

Result<std::shared_ptr<const RetentionHolds>> cached_retention_holds(storage::Storage& storage,
                                                                     database::Connection& connection) {
  return database::memoized_read<RetentionHolds>(storage.read_cache(), connection, database::CachedRead::trash_listing,
                                                 [&](database::ReadCache*) { return list_retention_holds(connection); });
}

Result<std::vector<records::TrashEntry>> list_trash(database::Connection& connection, std::uint16_t retention_days,
                                                    const RetentionHolds& holds, const Clock& clock) {
  // Read once, so that all entries are judged against the same instant.
  const SystemTime now = clock.now();
  std::vector<std::pair<std::string, std::string>> rows;
  {
    // A content hash with both paths empty marks a purged document, since the purge clears the
    // paths and leaves the hash. A receipt that has no hash stays listed without a path.
    auto statement = TRY(connection.prepare(
        "SELECT id, deleted_at FROM receipts WHERE deleted_at IS NOT NULL AND NOT (content_hash IS NOT NULL AND "
        "COALESCE(original_path, '') = '' AND COALESCE(filed_path, '') = '') ORDER BY deleted_at DESC"));
    while (TRY(statement.step())) rows.emplace_back(TRY(statement.text(0)), TRY(statement.text(1)));
  }
  std::vector<records::TrashEntry> entries;
  for (const auto& [id, deleted_at] : rows) {
    const SystemTime expiry = TRY(trash_expiry(id, deleted_at, retention_days, holds));
    // The instant of expiry already counts as expired, the same edge the purge uses, so a receipt
    // leaves the list when its files may go.
    if (expiry <= now) continue;
    // The retained flag says that a hold exists, even where the retention ends later and sets the
    // expiry.
    records::TrashEntry entry{TRY(load_trashed(connection, id)), deleted_at, master_data::rfc3339_text(expiry),
                              holds.contains(id)};
    // Only mail receipts keep their text in the list.
    if (entry.receipt.extractedText && entry.receipt.mimeType != "message/rfc822") entry.receipt.extractedText = "";
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace moraven::trash
