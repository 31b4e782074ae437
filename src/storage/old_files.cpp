/*
 * Deletes old regular files from one folder, passing over whatever it cannot inspect or delete.
 */
#include "storage/old_files.hpp"

#include <system_error>

namespace moraven::storage {

namespace fs = std::filesystem;

void prune_old_files(const fs::path& folder, std::chrono::seconds age, fs::file_time_type now) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (const auto& entry : entries) {
    // symlink_status: a link is never followed, whatever it points at.
    if (!fs::is_regular_file(entry.symlink_status(error)) || error) continue;
    const auto written = entry.last_write_time(error);
    // A file exactly as old as the limit is deleted: with an age of 60 s, 60 s goes and 59 s
    // stays.
    if (error || written > now || now - written < age) continue;
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, error);
    fs::remove(entry.path(), error);
  }
}

}  // namespace moraven::storage
