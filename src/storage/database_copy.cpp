/*
 * Tests whether a workspace database can be migrated by doing so on a temporary copy, which leaves
 * the source as it is.
 */
#include "storage/database_copy.hpp"

#include "database/schema.hpp"
#include "database/workspace_database.hpp"
#include "i18n/translate.hpp"
#include "storage/temp_folder.hpp"

namespace moraven::storage {

Status open_database_copy(const std::filesystem::path& database_file) {
  auto source = TRY(database::open_untrusted_database(database_file));
  const auto version = source.user_version();
  if (!version) return fail(i18n::translate("core-storage.databaseVersionMissing"));
  if (*version > database::kCurrentSchemaVersion) return {};
  // Declared before the copy, so the copy is closed before its folder goes.
  const TempFolder folder = TRY(TempFolder::create());
  auto copy = TRY(database::copy_database_to(source, folder.path() / database::kDatabaseFileName));
  return database::migrate_database(copy);
}

}  // namespace moraven::storage
