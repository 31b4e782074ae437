#pragma once
// Opening, migrating, checking, copying and compacting the workspace
// database "moraven.sqlite3".

#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::database {

inline constexpr std::string_view kDatabaseFileName = "moraven.sqlite3";

// Opens (creating when missing) and migrates the database at `file`. An older
// schema is first copied into "Sicherungen/Migrationen" beside it.
[[nodiscard]] Result<Connection> open_workspace_database(const std::filesystem::path& file);

// Brings the connection to the current version, verifies it, registers
// unicode_lower and switches to write-ahead journalling.
[[nodiscard]] Status migrate_database(Connection& connection);

// A consistent online copy of the open database into `target`, in rollback
// journal mode and checked; answers the open connection to the copy.
[[nodiscard]] Result<Connection> copy_database_to(Connection& source, const std::filesystem::path& target);

[[nodiscard]] Status quick_check_database(Connection& connection);
[[nodiscard]] Status verify_database_structure(Connection& connection);
[[nodiscard]] Result<std::set<std::pair<std::string, std::string>>> list_schema_columns(Connection& connection);

// Keeps the three newest "schema-*.sqlite3" copies of the folder; never fails.
void prune_migration_backups(const std::filesystem::path& folder);

[[nodiscard]] Status compact_database(Connection& connection);

// Registers the SQL function unicode_lower(text) on the connection.
[[nodiscard]] Status register_unicode_lower(Connection& connection);

// Opens a database that did not come from this program's own workspace
// (a backup, another program's file) read-only and defensively.
[[nodiscard]] Result<Connection> open_untrusted_database(const std::filesystem::path& file);

}  // namespace moraven::database
