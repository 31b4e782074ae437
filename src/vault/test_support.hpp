/*
 * Lets tests record receipt changes in a workspace and look at the outcome. record_receipt_change
 * builds an event, appends it, applies it and returns its id, which a caller can pass on as a
 * parent of the next change. receipt_row, setting and pending then read back what the database
 * holds. Each of these four takes the connection guard itself and gives it back on return.
 */
#pragma once
// What the vault tests do in place of the receipt journal: record a local
// change of a receipt as the receipts module will, and read the row back.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "records/json.hpp"
#include "records/json_value.hpp"
#include "records/receipt.hpp"
#include "storage/files.hpp"
#include "storage/storage.hpp"
#include "vault/apply.hpp"
#include "vault/events.hpp"

namespace moraven::vault::test {

// A JSON text the test wrote itself, as a value.
inline records::Value parse(std::string_view text) {
  // A text that does not parse marks the test as failed but the value is still returned, since a
  // fatal ASSERT needs a void function.
  records::Value value;
  std::string error;
  EXPECT_TRUE(records::parse_json_to(text, value, error)) << error;
  return value;
}

inline records::Value receipt_value(const std::string& id, const std::string& vendor, double gross,
                                    const std::optional<std::string>& file_name = std::nullopt) {
  records::Receipt receipt;
  receipt.id = id;
  receipt.kind = "expense";
  receipt.vendor = vendor;
  receipt.invoiceDate = "2026-03-04";
  receipt.grossAmount = gross;
  // Net equals gross, which fits the tax-exempt case set below.
  receipt.netAmount = gross;
  receipt.taxCase = "tax-exempt";
  receipt.currency = "EUR";
  receipt.category = "Sonstiges";
  receipt.status = "Zu prüfen";
  receipt.createdAt = "2026-03-04T10:00:00+00:00";
  receipt.originalFileName = file_name;
  if (file_name) receipt.mimeType = "application/pdf";
  return records::to_value(receipt);
}

struct Recorded {
  std::string event_id;
};

// Records an upsert (or, without a receipt, a delete) of a receipt on this
// device, after the given parents; an original is stored in the workspace.
inline Recorded record_receipt_change(storage::Storage& storage, const std::filesystem::path& root,
                                      const std::string& receipt_id, const std::optional<records::Value>& receipt,
                                      const std::vector<std::string>& parents,
                                      const std::optional<std::string>& original = std::nullopt) {
  auto guard = storage.lock_connection_for_swap();
  auto& connection = guard.connection();
  std::optional<std::string> hash;
  if (original) {
    hash = storage::sha256_hex(*original);
    // The path is made from the receipt id alone, so a later original of the same receipt goes to
    // the same file.
    auto path = root / "originals" / (receipt_id + ".pdf");
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(storage::write_file_atomically(path, *original).has_value());
    // A new row starts with empty vendor and dates; for a receipt already in the table only the
    // path and hash are replaced.
    EXPECT_TRUE(connection
                    .run("INSERT INTO receipts(id, vendor, invoice_date, created_at, original_file_name, "
                         "original_path, content_hash) VALUES(?1, '', '', '', ?2, ?3, ?4) ON CONFLICT(id) DO UPDATE "
                         "SET original_path = excluded.original_path, content_hash = excluded.content_hash",
                         {receipt_id, std::string(receipt_id + ".pdf"), path.string(), *hash})
                    .has_value());
  }
  // Revisions count up per receipt whatever the parents are: the first event gets 1, and two
  // changes made after that same parent get 2 and 3.
  std::int64_t revision = 1;
  {
    auto statement = connection.prepare("SELECT COALESCE(MAX(revision), 0) + 1 FROM sync_events WHERE receipt_id = ?1");
    EXPECT_TRUE(statement.has_value());
    EXPECT_TRUE(statement->bind_all({receipt_id}).has_value());
    EXPECT_TRUE(statement->step().value_or(false));
    revision = statement->integer(0).value_or(1);
  }
  records::Object event;
  std::string id = database::new_uuid_v4();
  event.set("formatVersion", std::uint64_t{39});
  event.set("eventId", id);
  event.set("receiptId", receipt_id);
  event.set("revision", revision);
  records::Array parent_ids;
  for (const auto& p : parents) parent_ids.emplace_back(p);
  event.set("parentEventIds", records::Value(std::move(parent_ids)));
  event.set("occurredAt", utc_now_text());
  event.set("deviceId", database::local_device_id(connection).value());
  // A delete carries no payload, so the hash of an original would not be part of it.
  event.set("kind", receipt ? "upsert" : "delete");
  if (receipt) {
    records::Object payload;
    payload.set("receipt", *receipt);
    if (hash) payload.set("contentHash", *hash);
    event.set("payload", records::Value(std::move(payload)));
  }
  // The event has to be stored before it is applied, because apply_receipt_events is given the
  // receipt id and not the event.
  auto stored = append_local_event(connection, Event{EventKind::receipt, id, records::Value(std::move(event))});
  EXPECT_TRUE(stored.has_value()) << stored.error();
  auto applied = apply_receipt_events(connection, root, {receipt_id});
  EXPECT_TRUE(applied.has_value()) << applied.error();
  return {id};
}

// exists tells a row that was found from the defaults; while it is false the other fields say
// nothing about the receipt.
struct Row {
  std::string vendor;
  double gross = 0;
  std::optional<std::string> original_path;
  std::optional<std::string> deleted_at;
  std::optional<std::string> current_event_id;
  bool exists = false;
};

inline Row receipt_row(storage::Storage& storage, const std::string& id) {
  auto guard = storage.lock_connection_for_swap();
  auto statement = guard.connection().prepare(
      "SELECT vendor, gross_amount, original_path, deleted_at, current_event_id FROM receipts WHERE id = ?1");
  Row row;
  // A failed query and a missing row look the same to the caller: exists stays false.
  if (!statement || !statement->bind_all({id}) || !statement->step().value_or(false)) return row;
  row.exists = true;
  row.vendor = statement->text(0).value_or("");
  row.gross = statement->real(1).value_or(0);
  row.original_path = statement->optional_text(2).value_or(std::nullopt);
  row.deleted_at = statement->optional_text(3).value_or(std::nullopt);
  row.current_event_id = statement->optional_text(4).value_or(std::nullopt);
  return row;
}

inline std::string setting(storage::Storage& storage, const std::string& key) {
  auto guard = storage.lock_connection_for_swap();
  // The first value_or covers a failed read, the second a setting that is not there; both give
  // empty text.
  return database::read_setting(guard.connection(), key).value_or(std::nullopt).value_or("");
}

inline std::int64_t pending(storage::Storage& storage) {
  auto guard = storage.lock_connection_for_swap();
  // A failed count gives -1, which no real count can be, so it is not mistaken for 0 pending
  // events.
  return count_pending_events(guard.connection()).value_or(-1);
}

}  // namespace moraven::vault::test
