#pragma once
// The key/value table "settings" of the workspace database, and the
// device identity kept in it. All run on the caller's connection and inside
// the caller's transaction when one is open.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::database {

// The stored value, or nothing when the key is not set.
[[nodiscard]] Result<std::optional<std::string>> read_setting(Connection& connection, std::string_view key);
[[nodiscard]] Status write_setting(Connection& connection, std::string_view key, std::string_view value);
// The number of rows removed (0 or 1).
[[nodiscard]] Result<std::int64_t> delete_setting(Connection& connection, std::string_view key);

// Reads a setting, lets `change` compute its new value (none deletes the key)
// and writes it, all in one transaction, so that two changes of the same
// key cannot overwrite each other. The caller holds the connection for the
// whole call.
[[nodiscard]] Status modify_setting(
    Connection& connection, std::string_view key,
    const std::function<Result<std::optional<std::string>>(const std::optional<std::string>&)>& change);

// This installation's identity, made and stored on first use.
[[nodiscard]] Result<std::string> local_device_id(Connection& connection);

}  // namespace moraven::database
