/*
 * Maps a suggested name to a path in one folder and remembers it under a mutex, creating no file
 * itself.
 */
#include "devhost/dialog_folder.hpp"

namespace moraven::devhost {

namespace fs = std::filesystem;

DialogFolder::DialogFolder(fs::path folder) : folder_(std::move(folder)) {}

std::optional<fs::path> DialogFolder::save(const std::string& suggested_name) {
  // Drops any leading folders: "a/b.csv" gives "b.csv", and "a/" gives an empty name.
  const fs::path name = fs::path(suggested_name).filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::lock_guard lock(mutex_);
  last_ = folder_ / name;
  return last_;
}

std::optional<fs::path> DialogFolder::open() const {
  std::lock_guard lock(mutex_);
  std::error_code error;
  if (!last_ || !fs::is_regular_file(*last_, error)) return std::nullopt;
  return last_;
}

}  // namespace moraven::devhost
