/*
 * Works on single rows of the settings table, with keys and values passed as bound parameters.
 * Lookups share one raw query, and a failed lookup is reported with a translated text that names
 * the key. The read-change-write call and the device identity are built from these same row
 * operations.
 */
#include "database/settings.hpp"

#include <sqlite3.h>

#include "database/uuid.hpp"
#include "i18n/translate.hpp"

namespace moraven::database {

namespace {

Result<std::optional<std::string>> read_raw(Connection& connection, std::string_view key) {
  auto statement = TRY(connection.prepare("SELECT value FROM settings WHERE key = ?1"));
  TRY(statement.bind(1, std::string(key)));
  // No row is a success with an empty optional, while a stored NULL is an error because text()
  // accepts only text.
  if (!TRY(statement.step())) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(statement.text(0)));
}

}  // namespace

Result<std::optional<std::string>> read_setting(Connection& connection, std::string_view key) {
  auto value = read_raw(connection, key);
  if (!value) {
    return fail(i18n::translate("core-storage.settingUnreadable", {{"key", key}, {"error", value.error()}}));
  }
  return value;
}

Status write_setting(Connection& connection, std::string_view key, std::string_view value) {
  return connection.run(
      "INSERT INTO settings(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {std::string(key), std::string(value)});
}

Result<std::int64_t> delete_setting(Connection& connection, std::string_view key) {
  TRY(connection.run("DELETE FROM settings WHERE key = ?1", {std::string(key)}));
  // SQLite counts the rows of the latest finished write on the connection, so no other statement
  // may run in between.
  return static_cast<std::int64_t>(sqlite3_changes64(connection.handle()));
}

Status modify_setting(
    Connection& connection, std::string_view key,
    const std::function<Result<std::optional<std::string>>(const std::optional<std::string>&)>& change) {
  // Begin fails when a transaction is already open. A later early return rolls back through the
  // destructor.
  auto transaction = TRY(Transaction::begin(connection));
  const auto current = TRY(read_setting(connection, key));
  const auto next = TRY(change(current));
  if (next) {
    TRY(write_setting(connection, key, *next));
  } else {
    TRY(delete_setting(connection, key));
  }
  return transaction.commit();
}

Result<std::string> local_device_id(Connection& connection) {
  if (auto stored = TRY(read_setting(connection, "device_id"))) return *stored;
  std::string id = new_uuid_v4();
  TRY(write_setting(connection, "device_id", id));
  return id;
}

}  // namespace moraven::database
