/*
 * Writes and reads the current rows of partners and services, each kept as a JSON document beside
 * a few columns for lookup and order. Record reads go through two templates that pick their
 * statement by table and rebuild the record from the document alone. The caller supplies the
 * normalized key and the transaction: nothing here opens one, so the stale-copy check and the
 * upsert it protects belong in the same one. Errors from the database or the JSON reader are
 * passed up as failed results.
 */
#include "master_data/tables.hpp"

#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "records/json.hpp"

namespace moraven::master_data {

namespace {

// Id, times and merge mark are taken out of the document in ?2, so these columns cannot disagree
// with it; only the key in ?1 comes separately. A path missing from the document gives NULL. An
// existing id is updated in place, while a clash with some other constraint would still fail the
// statement.
constexpr std::string_view kUpsertCustomer =
    "INSERT INTO customers(id, normalized_key, data_json, updated_at, archived_at, merged_into) "
    "VALUES(json_extract(?2, '$.id'), ?1, ?2, json_extract(?2, '$.updatedAt'), json_extract(?2, "
    "'$.archivedAt'), "
    "json_extract(?2, '$.mergedInto')) ON CONFLICT(id) DO UPDATE SET normalized_key=excluded.normalized_key, "
    "data_json=excluded.data_json, updated_at=excluded.updated_at, archived_at=excluded.archived_at, "
    "merged_into=excluded.merged_into";
constexpr std::string_view kUpsertService =
    "INSERT INTO services(id, normalized_key, data_json, updated_at, archived_at, merged_into) "
    "VALUES(json_extract(?2, '$.id'), ?1, ?2, json_extract(?2, '$.updatedAt'), json_extract(?2, "
    "'$.archivedAt'), "
    "json_extract(?2, '$.mergedInto')) ON CONFLICT(id) DO UPDATE SET normalized_key=excluded.normalized_key, "
    "data_json=excluded.data_json, updated_at=excluded.updated_at, archived_at=excluded.archived_at, "
    "merged_into=excluded.merged_into";

// `archived_at IS NOT NULL` is 0 for active rows and 1 for archived ones, which puts the active
// ones first; the id settles the order of equal keys.
constexpr std::string_view sql_load(Table table) {
  switch (table) {
    case Table::customers:
      return "SELECT data_json FROM customers ORDER BY archived_at IS NOT NULL, normalized_key, id";
    case Table::services:
      return "SELECT data_json FROM services ORDER BY archived_at IS NOT NULL, normalized_key, id";
  }
  return {};
}

constexpr std::string_view sql_by_id(Table table) {
  switch (table) {
    case Table::customers:
      return "SELECT data_json FROM customers WHERE id = ?1";
    case Table::services:
      return "SELECT data_json FROM services WHERE id = ?1";
  }
  return {};
}

constexpr std::string_view sql_updated_at(Table table) {
  switch (table) {
    case Table::customers:
      return "SELECT updated_at FROM customers WHERE id = ?1";
    case Table::services:
      return "SELECT updated_at FROM services WHERE id = ?1";
  }
  return {};
}

// The conversion error of a JSON column, carrying the reader's message.
std::string conversion_error(int column, const std::string& reason) {
  return "Conversion error of column " + std::to_string(column) + " (data_json): " + reason;
}

// One unreadable document fails the whole load, so a caller never gets a list with rows silently
// left out.
template <class T>
Result<std::vector<T>> load_all(database::Connection& connection, Table table) {
  auto statement = TRY(connection.prepare(sql_load(table)));
  std::vector<T> out;
  while (TRY(statement.step())) {
    const std::string text = TRY(statement.text(0));
    auto record = records::read_json<T>(text);
    if (!record) return fail(conversion_error(0, record.error()));
    out.push_back(std::move(*record));
  }
  return out;
}

// A missing row is a successful result holding an empty optional; a failure means that the query
// went wrong or the document could not be read.
template <class T>
Result<std::optional<T>> find_by_id(database::Connection& connection, Table table, std::string_view id) {
  auto statement = TRY(connection.prepare(sql_by_id(table)));
  TRY(statement.bind_all({std::string(id)}));
  if (!TRY(statement.step())) return std::optional<T>{};
  const std::string text = TRY(statement.text(0));
  auto record = records::read_json<T>(text);
  if (!record) return fail(record.error());
  return std::optional<T>{std::move(*record)};
}

}  // namespace

Status upsert_master_row(database::Connection& connection, std::string_view key,
                         const records::Customer& partner) {
  return connection.run(kUpsertCustomer, {std::string(key), records::write_json(partner)});
}

Status upsert_master_row(database::Connection& connection, std::string_view key,
                         const records::Service& service) {
  return connection.run(kUpsertService, {std::string(key), records::write_json(service)});
}

Result<std::vector<records::Customer>> load_partners(database::Connection& connection) {
  return load_all<records::Customer>(connection, Table::customers);
}

Result<std::vector<records::Service>> load_services(database::Connection& connection) {
  return load_all<records::Service>(connection, Table::services);
}

// A malformed id is refused before the query, so an empty answer means that a well-formed id has
// no row.
Result<std::optional<records::Customer>> find_stored_partner(database::Connection& connection,
                                                             std::string_view id) {
  if (!parses_as_uuid(id)) return fail(i18n::translate("core-receipts.masterDataIdInvalid"));
  return find_by_id<records::Customer>(connection, Table::customers, id);
}

Result<records::Customer> require_partner(database::Connection& connection, std::string_view id) {
  auto found = TRY(find_stored_partner(connection, id));
  if (!found) return fail(i18n::translate("core-receipts.masterDataNotFound"));
  return std::move(*found);
}

// Checks the id itself because find_by_id accepts any text.
Result<records::Service> require_service(database::Connection& connection, std::string_view id) {
  if (!parses_as_uuid(id)) return fail(i18n::translate("core-receipts.masterDataIdInvalid"));
  auto found = TRY(find_by_id<records::Service>(connection, Table::services, id));
  if (!found) return fail(i18n::translate("core-receipts.masterDataNotFound"));
  return std::move(*found);
}

Result<std::optional<std::string>> stored_updated_at(database::Connection& connection, Table table,
                                                     std::string_view id) {
  auto statement = TRY(connection.prepare(sql_updated_at(table)));
  TRY(statement.bind_all({std::string(id)}));
  if (!TRY(statement.step())) return std::optional<std::string>{};
  return std::optional<std::string>{TRY(statement.text(0))};
}

// Compares the times as exact text, so the same instant written with and without fractions of a
// second counts as a change. A row that does not exist passes, which lets a new record through.
Status ensure_not_changed(database::Connection& connection, Table table, std::string_view id,
                          std::string_view updated_at) {
  auto stored = TRY(stored_updated_at(connection, table, id));
  if (stored && *stored != updated_at) return fail(i18n::translate("core-receipts.masterDataChanged"));
  return {};
}

}  // namespace moraven::master_data
