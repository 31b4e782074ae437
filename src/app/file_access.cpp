/*
 * Keeps the page's read grants as two lists of lexically normalised paths and checks each
 * requested path against them. Answers set for the open and save dialogs are stored as given and
 * also granted as files. Grants only accumulate: replacing or clearing an answer leaves its
 * earlier grant in place. One mutex guards all members.
 */
#include "app/file_access.hpp"

#include <algorithm>

namespace moraven::app {

namespace {

std::filesystem::path normal(const std::filesystem::path& path) { return path.lexically_normal(); }

// Compares whole path elements, not text prefixes: /home/u/MoravenX/a.pdf relative to
// /home/u/Moraven is ../MoravenX/a.pdf and fails on its first element. The folder itself gives "."
// and counts as inside.
bool inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto rel = path.lexically_relative(folder);
  // No relative form exists between an absolute and a relative path; the check also keeps begin()
  // from being dereferenced on an empty path.
  if (rel.empty()) return false;
  auto first = *rel.begin();
  return first != ".." && !rel.is_absolute();
}

}  // namespace

std::string save_filter_extension(std::string_view suggested_name) {
  const auto extension = std::filesystem::path(suggested_name).filename().extension().string();
  return extension.empty() ? std::string() : extension.substr(1);
}

void FileAccess::grant_file(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  files_.push_back(normal(path));
}

void FileAccess::grant_folder(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  folders_.push_back(normal(path));
}

bool FileAccess::allows(const std::filesystem::path& path) const {
  auto wanted = normal(path);
  if (!wanted.is_absolute()) return false;
  std::lock_guard lock(mutex_);
  if (std::find(files_.begin(), files_.end(), wanted) != files_.end()) return true;
  return std::any_of(folders_.begin(), folders_.end(),
                     [&](const auto& folder) { return inside(folder, wanted); });
}

void FileAccess::set_picked_files(std::vector<std::filesystem::path> paths) {
  std::lock_guard lock(mutex_);
  // The grants come first because the move below empties paths.
  for (const auto& p : paths) files_.push_back(normal(p));
  picked_ = std::move(paths);
}

std::vector<std::filesystem::path> FileAccess::picked_files() const {
  std::lock_guard lock(mutex_);
  return picked_;
}

void FileAccess::set_save_target(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(mutex_);
  if (path) files_.push_back(normal(*path));
  save_target_ = std::move(path);
}

std::optional<std::filesystem::path> FileAccess::save_target() const {
  std::lock_guard lock(mutex_);
  return save_target_;
}

void FileAccess::set_save_dialog(SaveDialog dialog) {
  std::lock_guard lock(mutex_);
  save_dialog_ = std::move(dialog);
}

// An installed dialog has the last word: when it is cancelled the result is empty, even if
// save_target_ holds a path.
std::optional<std::filesystem::path> FileAccess::choose_save_path(const std::string& suggested_name) const {
  SaveDialog dialog;
  std::optional<std::filesystem::path> chosen;
  {
    std::lock_guard lock(mutex_);
    dialog = save_dialog_;
    chosen = save_target_;
  }
  // The dialog runs without the lock: the page's reads go on meanwhile.
  if (dialog) chosen = dialog(suggested_name);
  if (!chosen || !chosen->is_absolute()) return std::nullopt;
  return chosen;
}

}  // namespace moraven::app
