/*
 * Picks the files to open out of a launch's arguments and grants each to the file access. An
 * argument passes cheap text checks, becomes an absolute or joined path, and reaches the disk only
 * if its type is accepted. Whatever fails a check is skipped silently, so one bad argument does
 * not lose the others.
 */
#include "startup/incoming_paths.hpp"

#include <system_error>

#include "app/file_access.hpp"
#include "database/sqlite.hpp"
#include "storage/files.hpp"
#include "storage/granted_paths.hpp"

namespace moraven::startup {

bool accepted_incoming_file(const std::filesystem::path& path) {
  // The same types as a receipt file the user picks.
  static const storage::PickedFileProfile receipt_files = storage::receipt_file_profile(0);
  return receipt_files.accepts(path);
}

std::vector<std::string> collect_incoming_paths(app::FileAccess* access,
                                                std::span<const std::string> arguments,
                                                const std::filesystem::path& working_folder) {
  std::vector<std::string> found;
  if (access == nullptr) return found;
  for (const auto& argument : arguments) {
    if (!database::is_valid_utf8(argument) || argument.starts_with('-')) continue;
    auto named = storage::path_from_text(argument);
    if (!named) continue;
    std::filesystem::path path = named->is_absolute() ? std::move(*named) : working_folder / *named;
    std::string text = path.string();
    // Checked again because the working folder may have added bytes that are not UTF-8.
    if (!database::is_valid_utf8(text) || !accepted_incoming_file(path)) continue;
    // With an error code, a path that cannot be examined is skipped instead of throwing.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) continue;
    access->grant_file(path);
    found.push_back(std::move(text));
  }
  return found;
}

}  // namespace moraven::startup
