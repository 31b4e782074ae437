/*
 * Keeps a local index of the objects each cloud provider holds, together with the cursor that
 * belongs to it. Incremental changes and full listings write their rows and the new cursor in one
 * transaction, so that the two move together. Rows are unique by provider and object key, while
 * removals go by remote id. Loading reads the cursor first and then the objects in key order.
 */
#include "vault/cloud_index.hpp"

#include "vault/events.hpp"

namespace moraven::vault {

namespace {

// Changes only a cursor that is already there. For a provider without one it updates no row and
// still succeeds, so it cannot give a cursor to an index that was forgotten. `indexed_at` keeps
// its value.
constexpr std::string_view kCursorUpdate =
    "UPDATE cloud_sync_state SET cursor = ?2 WHERE provider = ?1 AND cursor IS NOT NULL";
constexpr std::string_view kCursorStore =
    "INSERT INTO cloud_sync_state(provider, cursor, indexed_at) VALUES(?1, ?2, ?3) "
    "ON CONFLICT(provider) DO UPDATE SET cursor = excluded.cursor, indexed_at = excluded.indexed_at";
// The conflict is decided by the object key. If a key is stored with remote id 1 and arrives with
// id 2, the one row is rewritten to id 2.
constexpr std::string_view kObjectUpsert =
    "INSERT INTO cloud_objects(provider, object_key, remote_id, size, checksum, modified_at) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(provider, object_key) DO UPDATE SET "
    "remote_id = excluded.remote_id, size = excluded.size, checksum = excluded.checksum, "
    "modified_at = excluded.modified_at";
constexpr std::string_view kDeleteByRemoteId = "DELETE FROM cloud_objects WHERE provider = ?1 AND remote_id = ?2";
constexpr std::string_view kDeleteObjects = "DELETE FROM cloud_objects WHERE provider = ?1";
constexpr std::string_view kDeleteCursor = "DELETE FROM cloud_sync_state WHERE provider = ?1";
constexpr std::string_view kReadCursor = "SELECT cursor FROM cloud_sync_state WHERE provider = ?1";
constexpr std::string_view kReadObjects =
    "SELECT remote_id, object_key, size, checksum, modified_at FROM cloud_objects WHERE provider = ?1 "
    "ORDER BY object_key";

// `std::monostate` is bound as NULL, which `load_cloud_index` reads back as an absent value.
database::SqlValue optional_value(const std::optional<std::string>& text) {
  if (!text) return std::monostate{};
  return *text;
}

// The values follow ?1 to ?6 of the statement, key before remote id; `kReadObjects` selects these
// two the other way round. The size is cast because SQLite stores signed 64-bit integers.
Status upsert_cloud_object(database::Connection& connection, std::string_view provider, const CloudObject& object) {
  return connection.run(kObjectUpsert, {std::string(provider), object.object_key, object.remote_id,
                                        static_cast<std::int64_t>(object.size), optional_value(object.checksum),
                                        optional_value(object.modified_at)});
}

Status delete_by_remote_id(database::Connection& connection, std::string_view provider, const std::string& id) {
  return connection.run(kDeleteByRemoteId, {std::string(provider), id});
}

Status store_cloud_cursor(database::Connection& connection, std::string_view provider, const std::string& cursor) {
  return connection.run(kCursorStore, {std::string(provider), cursor, utc_now_text()});
}

}  // namespace

// A missing cursor is no error, and objects can be present without one, since
// `upsert_cloud_objects` stores none. A row that cannot be read fails the whole load instead of
// giving a partial index.
Result<CloudIndex> load_cloud_index(database::Connection& connection, std::string_view provider) {
  CloudIndex index;
  index.cursor = TRY(load_cloud_cursor(connection, provider));
  auto statement = TRY(connection.prepare(kReadObjects));
  TRY(statement.bind_all({std::string(provider)}));
  while (TRY(statement.step())) {
    CloudObject object;
    object.remote_id = TRY(statement.text(0));
    object.object_key = TRY(statement.text(1));
    object.size = TRY(statement.non_negative(2));
    object.checksum = TRY(statement.optional_text(3));
    object.modified_at = TRY(statement.optional_text(4));
    index.objects.push_back(std::move(object));
  }
  return index;
}

// Answers an empty optional both for a provider without a row and for a row whose cursor is NULL.
Result<std::optional<std::string>> load_cloud_cursor(database::Connection& connection, std::string_view provider) {
  auto statement = TRY(connection.prepare(kReadCursor));
  TRY(statement.bind_all({std::string(provider)}));
  if (!TRY(statement.step())) return std::optional<std::string>{};
  return statement.optional_text(0);
}

Status apply_cloud_changes(database::Connection& connection, std::string_view provider,
                           const std::vector<CloudObjectChange>& changes, const std::string& cursor) {
  auto transaction = TRY(database::Transaction::begin(connection));
  for (const auto& change : changes) {
    // A change without an object is a removal, for which the remote id is all that is needed.
    if (!change.object) {
      TRY(delete_by_remote_id(connection, provider, change.remote_id));
      continue;
    }
    // A renamed object keeps its remote id but has a new key. If id 7 moves from "events/a.json"
    // to "events/b.json", the upsert alone would add a second row and leave the old one.
    TRY(delete_by_remote_id(connection, provider, change.object->remote_id));
    TRY(upsert_cloud_object(connection, provider, *change.object));
  }
  // Must share the transaction with the changes: a cursor stored without them would make the next
  // incremental pass start after changes the index never received.
  TRY(store_cloud_cursor(connection, provider, cursor));
  return transaction.commit();
}

Status replace_cloud_listing(database::Connection& connection, std::string_view provider,
                             const std::vector<CloudObject>& objects, const std::string& cursor) {
  auto transaction = TRY(database::Transaction::begin(connection));
  // Clearing the provider's rows drops objects the new listing no longer names, and makes the
  // removal by remote id unnecessary here.
  TRY(connection.run(kDeleteObjects, {std::string(provider)}));
  for (const auto& object : objects) TRY(upsert_cloud_object(connection, provider, object));
  TRY(store_cloud_cursor(connection, provider, cursor));
  return transaction.commit();
}

// Leaves the cursor alone, so the next incremental pass still starts from where it would have.
Status upsert_cloud_objects(database::Connection& connection, std::string_view provider,
                            const std::vector<CloudObject>& objects) {
  auto transaction = TRY(database::Transaction::begin(connection));
  for (const auto& object : objects) {
    TRY(delete_by_remote_id(connection, provider, object.remote_id));
    TRY(upsert_cloud_object(connection, provider, object));
  }
  return transaction.commit();
}

// One statement needs no transaction of its own; an unknown remote id removes nothing and is no
// error.
Status delete_cloud_object_row(database::Connection& connection, std::string_view provider,
                               const std::string& remote_id) {
  return delete_by_remote_id(connection, provider, remote_id);
}

// Both go together, because a cursor left behind would let later changes be applied on top of an
// emptied index.
Status forget_cloud_index(database::Connection& connection, std::string_view provider) {
  auto transaction = TRY(database::Transaction::begin(connection));
  TRY(connection.run(kDeleteObjects, {std::string(provider)}));
  TRY(connection.run(kDeleteCursor, {std::string(provider)}));
  return transaction.commit();
}

Status reset_cloud_cursor(database::Connection& connection, std::string_view provider, const std::string& cursor) {
  return connection.run(kCursorUpdate, {std::string(provider), cursor});
}

}  // namespace moraven::vault
