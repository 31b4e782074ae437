#include "backup/export_guards.hpp"

#include <array>
#include <system_error>

#include "i18n/translate.hpp"
#include "storage/files.hpp"

namespace moraven::backup {

namespace fs = std::filesystem;

Result<fs::path> check_parent_folder(const fs::path& target) {
  if (!target.has_filename()) return fail(i18n::translate("core-storage.filePathInvalid"));
  return target.parent_path();
}

Result<fs::path> resolve_export_target(const fs::path& target) {
  std::error_code error;
  fs::path canonical = fs::canonical(target, error);
  if (!error) return canonical;
  if (error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
    return fail(storage::describe_io_error(error));
  }
  const fs::path name = target.filename();
  const fs::path parent = target.parent_path();
  if (name.empty() || parent.empty() || parent == target) {
    return fail(i18n::translate("core-storage.exportPathInvalid"));
  }
  fs::path resolved = TRY(resolve_export_target(parent));
  // A missing folder followed by ".." names its parent, not itself.
  return (resolved / name).lexically_normal();
}

namespace {

bool same_or_canonical(const fs::path& resolved, const fs::path& candidate) {
  if (storage::same_path_components(resolved, candidate)) return true;
  std::error_code error;
  const fs::path canonical = fs::canonical(candidate, error);
  return !error && storage::same_path_components(resolved, canonical);
}

}  // namespace

Status refuse_export_into_workspace(const fs::path& root, const fs::path& target) {
  std::error_code error;
  const fs::path canonical_root = fs::canonical(root, error);
  if (error) return fail(storage::describe_io_error(error));
  const fs::path resolved = TRY(resolve_export_target(target));
  const auto refused = [] {
    return fail(i18n::translate("core-storage.exportIntoWorkspace", {{"backups", "Sicherungen"}}));
  };
  for (const char* folder : {"originals", "Belege"}) {
    if (storage::path_within(resolved, canonical_root / folder) || storage::path_within(resolved, root / folder)) {
      return refused();
    }
  }
  constexpr std::array<const char*, 4> kDatabaseFiles = {"moraven.sqlite3", "moraven.sqlite3-journal",
                                                         "moraven.sqlite3-wal", "moraven.sqlite3-shm"};
  for (const char* file : kDatabaseFiles) {
    if (same_or_canonical(resolved, canonical_root / file) || same_or_canonical(resolved, root / file)) {
      return refused();
    }
  }
  if (storage::same_path_components(resolved, canonical_root)) return refused();
  return {};
}

}  // namespace moraven::backup
